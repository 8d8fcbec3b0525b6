// Resource lookup by module, type and id.
#include "resource.h"

#include <map>

namespace os2 {
namespace {

// The resource table of each registered module.
std::map<HMODULE, const ResourceTable*>& modules() {
  static std::map<HMODULE, const ResourceTable*> m;
  return m;
}

}  // namespace

void RegisterResources(HMODULE module, const ResourceTable* table) { modules()[module] = table; }

const void* FindResource(HMODULE module, USHORT type, USHORT id) {
  auto it = modules().find(module);
  if (it == modules().end()) return nullptr;
  for (size_t i = 0; i < it->second->count; ++i) {
    const ResourceEntry& e = it->second->entries[i];
    if (e.type == type && e.id == id) return e.data;
  }
  return nullptr;
}

}  // namespace os2
