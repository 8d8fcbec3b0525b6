// DosOpen, DosDevIOCtl, DosClose and DosSleep over the table of character devices.
// Leaves out: files on disk (only registered devices open), share modes and handle
// inheritance; the open mode and flags are accepted as given.
#include <map>
#include <memory>

#include "os2/boot/platform.h"
#include "os2/doscalls/devices.h"

namespace os2 {
namespace {

struct DeviceTable {
  std::map<std::string, std::unique_ptr<CharDevice>> devices;
  std::map<HFILE, CharDevice*> handles;
  HFILE next_handle = 3;  // 0 to 2 are the standard handles
};

// The table outlives static destruction, so that the platform's stop at exit can still
// close the devices and remove their drivers.
DeviceTable& devices() {
  static DeviceTable* t = new DeviceTable;
  return *t;
}

// The device name of a path: "KESTRIN$", "\DEV\KESTRIN$" and "kestrin$" name the same one.
std::string DeviceName(const char* path) {
  std::string name(path);
  for (const char* prefix : {"\\DEV\\", "/DEV/", "\\dev\\", "/dev/"}) {
    if (name.rfind(prefix, 0) == 0) {
      name.erase(0, 5);
      break;
    }
  }
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return name;
}

}  // namespace

void DevRegister(const std::string& name, std::unique_ptr<CharDevice> device) {
  devices().devices[DeviceName(name.c_str())] = std::move(device);
}

void DevRemoveAll() {
  DeviceTable& t = devices();
  for (auto& [handle, device] : t.handles) device->Close();
  t.handles.clear();
  t.devices.clear();
}

CharDevice* DevFind(const std::string& name) {
  auto it = devices().devices.find(DeviceName(name.c_str()));
  return it == devices().devices.end() ? nullptr : it->second.get();
}

void DevUpdateAll(uint64_t now_ms) {
  for (auto& [name, device] : devices().devices) device->Update(now_ms);
}

}  // namespace os2

// Opens a registered character device by name.
USHORT APIENTRY DosOpen(PCSZ pszFileName, PHFILE phf, PUSHORT pusAction, ULONG /*ulFileSize*/,
                        USHORT /*usAttribute*/, USHORT fsOpenFlags, USHORT /*fsOpenMode*/,
                        ULONG ulReserved) {
  os2::PlatformEnsureStarted();
  if (!pszFileName || !phf || ulReserved != 0) return ERROR_INVALID_PARAMETER;
  if ((fsOpenFlags & 0x000F) == OPEN_ACTION_FAIL_IF_EXISTS) return ERROR_OPEN_FAILED;
  os2::CharDevice* device = os2::DevFind(pszFileName);
  if (!device) return ERROR_FILE_NOT_FOUND;
  USHORT rc = device->Open();
  if (rc != NO_ERROR) return rc;
  os2::DeviceTable& t = os2::devices();
  HFILE handle = t.next_handle++;
  t.handles[handle] = device;
  *phf = handle;
  if (pusAction) *pusAction = FILE_EXISTED;
  return NO_ERROR;
}

// Passes a generic IOCtl request to the device behind an open handle.
USHORT APIENTRY DosDevIOCtl(PVOID pData, PVOID pParms, USHORT usFunction, USHORT usCategory,
                            HFILE hDevice) {
  auto it = os2::devices().handles.find(hDevice);
  if (it == os2::devices().handles.end()) return ERROR_INVALID_HANDLE;
  return it->second->IOCtl(usCategory, usFunction, pParms, pData);
}

// Closes an open device handle.
USHORT APIENTRY DosClose(HFILE hf) {
  auto it = os2::devices().handles.find(hf);
  if (it == os2::devices().handles.end()) return ERROR_INVALID_HANDLE;
  it->second->Close();
  os2::devices().handles.erase(it);
  return NO_ERROR;
}

// Shows the desktop as it stands, then lets ulTime milliseconds of platform time pass;
// the window manager is told when the thread runs again.
USHORT APIENTRY DosSleep(ULONG ulTime) {
  os2::PlatformPresent();
  os2::PlatformClock().SleepMs(ulTime);
  os2::PlatformWoke();
  return NO_ERROR;
}
