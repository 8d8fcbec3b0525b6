# Quandrel: `make run` starts the viewer, `make test` builds and passes the whole suite.
BUILD      := build
SANITIZE   := build/sanitize
JOBS       := $(shell nproc 2>/dev/null || echo 2)
WERROR     := $(if $(CI),ON,OFF)
# The build's own make runs say nothing of the directories they enter.
MAKEFLAGS  += --no-print-directory
# What make and make run build: the program and the icon an install lays beside it.
PROGRAM    := quandrel quandrel_png
# The tests and benchmarks are configured where their libraries are installed (make test and
# make bench install them); evaluated when a recipe runs, so after the set-up step before it.
TEST_LIBS  = $(if $(shell pkg-config --exists gtest gmock benchmark 2>/dev/null && echo yes),ON,OFF)
# The guest tests are built wherever QEMU and nasm are installed (make test installs them);
# evaluated when a recipe runs, so after the set-up step before it.
QEMU_TESTS = $(if $(and $(shell command -v qemu-system-x86_64),$(shell command -v nasm)),ON,OFF)
CONFIGURE  = cmake -S . -B $(1) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUANDREL_WERROR=$(WERROR) \
             -DQUANDREL_TESTS=$(TEST_LIBS) -DQUANDREL_BENCHMARKS=$(TEST_LIBS) \
             -DQUANDREL_QEMU_TESTS=$(QEMU_TESTS) $(2) >/dev/null

# Where make install puts the program; DESTDIR (unset: none) is put before it. Both reach
# the install's shell through the environment, as data.
PREFIX     := /usr/local
# What make install laid, for make uninstall.
RECORD     := $(BUILD)/install_record.txt
export BUILD RECORD PREFIX DESTDIR

.PHONY: all build run test test-normal test-sanitize bench setup-build setup-test clean
.PHONY: install install-files uninstall

all: build

setup-build:
	@scripts/setup.sh build

setup-test:
	@scripts/setup.sh test

build: setup-build
	@$(call CONFIGURE,$(BUILD),)
	@cmake --build $(BUILD) -j $(JOBS) --target $(PROGRAM)

run: build
	@$(BUILD)/quandrel

test: setup-test test-normal test-sanitize

test-normal: setup-test build
	@cmake --build $(BUILD) -j $(JOBS)
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

test-sanitize: setup-test
	@$(call CONFIGURE,$(SANITIZE),-DQUANDREL_SANITIZE=ON -DQUANDREL_BENCHMARKS=OFF)
	@cmake --build $(SANITIZE) -j $(JOBS)
	@cd $(SANITIZE) && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 UBSAN_OPTIONS=print_stacktrace=1 \
		ctest --output-on-failure -j $(JOBS) --timeout 900 -LE no-sanitize

bench: setup-test build
	@cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	@$(BUILD)/bench/quandrel_bench

# Installs the program, its manual page, its desktop entry and icon under
# $(DESTDIR)$(PREFIX) and records what it laid in $(RECORD).
install: build
	@$(MAKE) install-files

# The install alone, from a build that is there.
install-files:
	@scripts/install.sh

# Removes exactly what the last install laid, under the DESTDIR that install was given.
uninstall:
	@scripts/uninstall.sh

clean:
	rm -rf $(BUILD)
