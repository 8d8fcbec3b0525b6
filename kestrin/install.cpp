// The driver's installation: the setting's forms as one table, which both chooses the
// memory source and checks the setting.
#include <memory>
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
// The form an empty or unset setting stands for.
constexpr std::string_view kDefaultForm = "sim";

// Opens the source of a form, given the argument that follows its prefix ("" for a
// name); nullptr with one line in *why when it cannot.
using Opener = std::unique_ptr<MemorySource> (*)(const std::string& argument, std::string* why);

// One form of the setting: a name ("sim"), or a prefix ("file:") followed by an argument.
struct SourceForm {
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
    {"sim", nullptr, nullptr, nullptr, OpenSimulatedPc, nullptr},
    {"file:", "PATH", "the path of a memory file", "file:/tmp/guest.ram", OpenPath<FileSource>,
     nullptr},
    {"qemu:", "SOCKET", "the path of QEMU's QMP socket", "qemu:/tmp/qmp.sock",
     OpenPath<QemuSource>, QemuSocketPath},
    {"core:", "PATH", "the path of a core file", "core:/tmp/guest.core", OpenPath<CoreSource>,
     nullptr},
    {"devmem", nullptr, nullptr, nullptr, OpenDevMem, nullptr},
    {"none", nullptr, nullptr, nullptr, nullptr, nullptr},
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

}  // namespace

constinit const os2::Setting kSourceSetting = {
    kVariable, "source", 's', "SOURCE", nullptr, "read memory from SOURCE", SourceForms,
    SourceWellFormed};

bool Install(const char* setting, std::string* why) {
  const std::string_view value = setting && *setting ? setting : kDefaultForm;
  std::string argument;
  const SourceForm* form = FormOf(value, &argument);
  if (!form) {
    *why = std::string(kVariable) + ": unknown memory source \"" + std::string(value) +
           "\"; use " + SourceForms();
    return false;
  }
  if (LacksArgument(*form, argument)) {
    *why = std::string(kVariable) + ": " + std::string(form->prefix) + " needs " + form->what +
           ", as in " + form->example;
    return false;
  }
  if (!form->open) return true;
  try {
    std::unique_ptr<MemorySource> source = form->open(argument, why);
    if (!source) return false;
    InstallSource(std::move(source));
  } catch (const std::bad_alloc&) {
    *why = std::string(kVariable) + ": " + std::string(value) + ": not enough memory";
    return false;
  }
  return true;
}

void InstallSource(std::unique_ptr<MemorySource> source) {
  os2::DevRegister(kDeviceName, std::make_unique<Driver>(std::move(source)));
}

}  // namespace kestrin
