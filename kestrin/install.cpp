// The driver's installation: the setting's forms as one table, which both chooses the
// memory source and checks the setting.
#include <cstdlib>
#include <memory>
#include <optional>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "kestrin/core_source.h"
#include "kestrin/devmem_source.h"
#include "kestrin/driver.h"
#include "kestrin/file_source.h"
#include "kestrin/kestrin.h"
#include "kestrin/qemu_source.h"
#include "kestrin/simulated_pc.h"

namespace kestrin {
namespace {

constexpr char kVariable[] = "KESTRIN";
constexpr char kAgainstVariable[] = "QUANDREL_AGAINST";
constexpr char kSnapshotsVariable[] = "QUANDREL_SNAPSHOTS";
// The name of the simulated PC as a reference.
constexpr char kSimulatedPcName[] = "sim";
// The form an empty or unset setting stands for.
constexpr std::string_view kDefaultForm = "sim";

// Opens the source of a form, given the argument that follows its prefix ("" for a
// name); nullptr with one line in *why when it cannot.
using Opener = std::unique_ptr<MemorySource> (*)(const std::string& argument, std::string* why);

// One form of the setting: a name ("sim"), or a prefix ("file:") followed by an argument.
struct SourceForm {
  // Whether its source always has processor state of its own (then kCr3Setting is
  // refused); a dump has it only where its CPU notes give it.
  bool own_cpus;
  std::string_view prefix;  // the name, or the prefix
  const char* argument;     // what lists call the argument ("PATH"); nullptr for a name
  const char* what;         // what the argument is: "the path of a memory file"
  const char* example;      // a whole setting of the form: "file:/tmp/guest.ram"
  Opener open;              // nullptr: no driver at all
  // The argument that the rest of the value after the prefix names; nullptr: the rest.
  std::string (*argument_of)(const std::string& rest);
};

// The simulated PC.
std::unique_ptr<MemorySource> OpenSimulatedPc(const std::string&, std::string*) {
  return std::make_unique<SimulatedPc>();
}

// The host's /dev/mem over the memory that /proc/iomem lists.
std::unique_ptr<MemorySource> OpenDevMem(const std::string&, std::string* why) {
  return DevMemSource::Open(kDevMemPath, ReadHostMemory(kIomemPath), why);
}

// A source of a kind that opens from one path.
template <class Source>
std::unique_ptr<MemorySource> OpenPath(const std::string& path, std::string* why) {
  return Source::Open(path, why);
}

// The forms, in the order the lists name them.
constexpr SourceForm kForms[] = {
    {true, "sim", nullptr, nullptr, nullptr, OpenSimulatedPc, nullptr},
    {false, "file:", "PATH", "the path of a memory file", "file:/tmp/guest.ram",
     OpenPath<FileSource>, nullptr},
    {true, "qemu:", "SOCKET", "the path of QEMU's QMP socket", "qemu:/tmp/qmp.sock",
     OpenPath<QemuSource>, QemuSocketPath},
    {false, "core:", "PATH", "the path of a core file", "core:/tmp/guest.core",
     OpenPath<CoreSource>, nullptr},
    {false, "devmem", nullptr, nullptr, nullptr, OpenDevMem, nullptr},
    {false, "none", nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The form a value is written in: a name it is, or a prefix it begins with; nullptr when
// none. *argument gets what follows a prefix.
const SourceForm* FormOf(std::string_view value, std::string* argument) {
  for (const SourceForm& form : kForms) {
    if (form.argument ? value.starts_with(form.prefix) : value == form.prefix) {
      const std::string rest(value.substr(form.prefix.size()));
      *argument = form.argument_of ? form.argument_of(rest) : rest;
      return &form;
    }
  }
  return nullptr;
}

// True when a prefix's form lacks its argument.
bool LacksArgument(const SourceForm& form, const std::string& argument) {
  return form.argument && argument.empty();
}

// The forms in words: "sim, file:PATH, qemu:SOCKET, core:PATH, devmem or none".
std::string SourceForms() {
  std::vector<std::string> forms;
  for (const SourceForm& form : kForms) {
    forms.push_back(std::string(form.prefix) + (form.argument ? form.argument : ""));
  }
  return os2::SettingChoices(forms);
}

// True when value is written in a form of the table, with its argument where it takes one.
bool SourceWellFormed(std::string_view value, std::string* wanted) {
  std::string argument;
  const SourceForm* form = FormOf(value, &argument);
  if (!form) {
    *wanted = SourceForms();
  } else if (LacksArgument(*form, argument)) {
    *wanted = std::string(form->prefix) + " followed by " + form->what + ", as in " + form->example;
  }
  return form && !LacksArgument(*form, argument);
}

// The name a title gives the source of a form with its argument: "" for the simulated PC,
// the name of a form without argument, else the prefix and the argument's base name.
std::string SourceName(const SourceForm& form, const std::string& argument) {
  if (form.prefix == kDefaultForm) return "";
  if (!form.argument) return std::string(form.prefix);
  const size_t slash = argument.find_last_of('/');
  return std::string(form.prefix) + argument.substr(slash == std::string::npos ? 0 : slash + 1);
}

// The form of value, the default form when it is empty, with its argument in *argument;
// nullptr with one line that begins with variable in *why when it has none of the forms
// or lacks its argument.
const SourceForm* ReadForm(const char* variable, std::string_view value, std::string* argument,
                           std::string* why) {
  if (value.empty()) value = kDefaultForm;
  const SourceForm* form = FormOf(value, argument);
  if (!form) {
    *why = std::string(variable) + ": unknown memory source \"" + std::string(value) +
           "\"; use " + SourceForms();
    return nullptr;
  }
  if (LacksArgument(*form, *argument)) {
    *why = std::string(variable) + ": " + std::string(form->prefix) + " needs " + form->what +
           ", as in " + form->example;
    return nullptr;
  }
  return form;
}

// Opens the reference that against names (nullptr, empty or "none": none) into
// *comparison; false with one line in *why when it cannot.
bool OpenReference(const char* against, Comparison* comparison, std::string* why) {
  if (!against || !*against) return true;
  std::string argument;
  const SourceForm* form = ReadForm(kAgainstVariable, against, &argument, why);
  if (!form) return false;
  if (!form->open) return true;
  comparison->reference = form->open(argument, why);
  if (!comparison->reference) {
    const std::string_view lead = std::string_view(*why).starts_with("KESTRIN: ") ? "KESTRIN: " : "";
    *why = std::string("KESTRIN: the reference ") + against + ": " + why->substr(lead.size());
    return false;
  }
  const std::string name = SourceName(*form, argument);
  comparison->reference_name = name.empty() ? kSimulatedPcName : name;
  return true;
}

// The values of the snapshots' directory, in words.
std::string DirectoryValues() { return "a directory, made with mode 0700 if missing"; }

// Any directory is taken: whether it can be made or written is seen at a snapshot.
bool AnyDirectory(std::string_view /*value*/, std::string* /*wanted*/) { return true; }

// One value of the paging setting: the control bits and long mode it gives the CPU.
struct PagingForm {
  std::string_view name;
  uint64_t cr4;
  bool long_mode;
};

constexpr uint64_t kCr0ProtectedPaging = 0x80000001;  // PE and PG
constexpr uint64_t kCr4Pse = 1 << 4, kCr4Pae = 1 << 5, kCr4La57 = 1 << 12;

constexpr PagingForm kPagingForms[] = {{"32", 0, false},
                                       {"pse", kCr4Pse, false},
                                       {"pae", kCr4Pae, false},
                                       {"4", kCr4Pae, true},
                                       {"5", kCr4Pae | kCr4La57, true}};

// The paging setting's values in words: "32, pse, pae, 4 or 5".
std::string PagingValues() {
  std::vector<std::string> names;
  for (const PagingForm& form : kPagingForms) names.emplace_back(form.name);
  return os2::SettingChoices(names);
}

// The form a paging value names; nullptr when none.
const PagingForm* PagingFormOf(std::string_view value) {
  for (const PagingForm& form : kPagingForms) {
    if (form.name == value) return &form;
  }
  return nullptr;
}

// True when value names a paging mode.
bool PagingWellFormed(std::string_view value, std::string* wanted) {
  if (PagingFormOf(value)) return true;
  *wanted = PagingValues();
  return false;
}

// The CR3 setting's values in words.
std::string Cr3Values() {
  return "a hexadecimal number of 1 to 16 digits such as 1000 or 0x2C0A000";
}

// Reads a CR3 value: hexadecimal digits, 1 to 16 of them, after an optional "0x".
bool ReadCr3(std::string_view value, uint64_t* cr3) {
  if (value.starts_with("0x") || value.starts_with("0X")) value.remove_prefix(2);
  if (value.empty() || value.size() > 16) return false;
  uint64_t v = 0;
  for (char c : value) {
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) return false;
    v = v << 4 | static_cast<uint64_t>(digit);
  }
  *cr3 = v;
  return true;
}

// True when value is a CR3 value.
bool Cr3WellFormed(std::string_view value, std::string* wanted) {
  uint64_t cr3;
  if (ReadCr3(value, &cr3)) return true;
  *wanted = Cr3Values();
  return false;
}

// True when the source a value of the source setting names has no processor state of its
// own, so that a CR3 may be given for it.
bool TakesGivenCpu(std::string_view /*value*/, std::string_view source, std::string* problem) {
  const std::string_view chosen = source.empty() ? kDefaultForm : source;
  std::string argument;
  const SourceForm* form = FormOf(chosen, &argument);
  if (!form || !form->own_cpus) return true;
  *problem = "cannot be given with " + std::string(kVariable) + "=" + std::string(chosen) +
             ", which has a processor state of its own; it is for file:, devmem and a dump without CPU notes";
  return false;
}

// The CPU the two settings give a source without processor state; none when they are
// empty (the configuration has checked them).
std::optional<PagingRegisters> GivenCpu(const char* cr3, const char* paging) {
  uint64_t value = 0;
  const PagingForm* form = paging ? PagingFormOf(paging) : nullptr;
  if (!cr3 || !ReadCr3(cr3, &value) || !form) return std::nullopt;
  return PagingRegisters{kCr0ProtectedPaging, value, form->cr4, form->long_mode};
}

}  // namespace

constinit const os2::Setting kSourceSetting = {
    kVariable, "source", 's', "SOURCE", nullptr, "read memory from SOURCE", SourceForms,
    SourceWellFormed};

constinit const os2::Setting kAgainstSetting = {
    kAgainstVariable, "against", 0, "SOURCE", nullptr,
    "compare the memory with SOURCE, a source as --source names one (a snapshot replaces it)",
    SourceForms, SourceWellFormed};

constinit const os2::Setting kSnapshotsSetting = {
    kSnapshotsVariable, "snapshots", 0, "DIR", nullptr,
    "write snapshots into DIR (default $XDG_STATE_HOME/quandrel, else ~/.local/state/quandrel)",
    DirectoryValues, AnyDirectory};

constinit const os2::Setting kCr3Setting = {
    "QUANDREL_CR3", "cr3", 0, "HEX", nullptr,
    "translate the linear view of a source without processor state (file:, devmem, a dump without CPU notes) with this CR3", Cr3Values,
    Cr3WellFormed, &kPagingSetting, &kSourceSetting, TakesGivenCpu};

constinit const os2::Setting kPagingSetting = {
    "QUANDREL_PAGING", "paging", 0, "MODE", nullptr,
    "the paging mode that goes with --cr3 (32 is 32-bit paging without PSE)", PagingValues,
    PagingWellFormed, &kCr3Setting, nullptr, nullptr};

bool Install(const char* setting, std::string* why) {
  const std::string snapshot_dir = SnapshotDirectory(
      std::getenv(kSnapshotsVariable), std::getenv("XDG_STATE_HOME"), std::getenv("HOME"));
  return InstallWith(setting, std::getenv(kCr3Setting.variable),
                     std::getenv(kPagingSetting.variable), why, std::getenv(kAgainstVariable),
                     snapshot_dir);
}

bool InstallWith(const char* setting, const char* cr3, const char* paging, std::string* why,
                 const char* against, const std::string& snapshot_dir) {
  const std::string_view value = setting && *setting ? setting : kDefaultForm;
  std::string argument;
  const SourceForm* form = ReadForm(kVariable, value, &argument, why);
  if (!form) return false;
  if (!form->open) return true;
  try {
    std::unique_ptr<MemorySource> source = form->open(argument, why);
    if (!source) return false;
    const std::optional<PagingRegisters> given =
        form->own_cpus ? std::nullopt : GivenCpu(cr3, paging);
    size_t cpus = 0;
    if (given && source->CountCpus(&cpus) == NO_ERROR) {
      *why = std::string(kVariable) + ": " + std::string(value) + " holds the state of " +
             std::to_string(cpus) + (cpus == 1 ? " CPU" : " CPUs") + "; " +
             kCr3Setting.variable + " (--cr3) is for a dump without CPU notes";
      return false;
    }
    Comparison comparison;
    comparison.snapshot_dir = snapshot_dir;
    if (!OpenReference(against, &comparison, why)) return false;
    os2::DevRegister(kDeviceName,
                     std::make_unique<Driver>(std::move(source), SourceName(*form, argument),
                                              given, std::move(comparison)));
  } catch (const std::bad_alloc&) {
    *why = std::string(kVariable) + ": " + std::string(value) + ": not enough memory";
    return false;
  }
  return true;
}

void InstallSource(std::unique_ptr<MemorySource> source, const std::string& name,
                   Comparison comparison) {
  os2::DevRegister(kDeviceName, std::make_unique<Driver>(std::move(source), name, std::nullopt,
                                                         std::move(comparison)));
}

}  // namespace kestrin
