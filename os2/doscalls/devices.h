// The table of character devices. A driver registers under its device name ("KESTRIN$");
// DosOpen of that name opens it, DosDevIOCtl hands it requests, DosClose closes it.
#ifndef QUANDREL_OS2_DOSCALLS_DEVICES_H
#define QUANDREL_OS2_DOSCALLS_DEVICES_H

#include <os2.h>

#include <cstdint>
#include <memory>
#include <string>

namespace os2 {

// A character device driver.
class CharDevice {
 public:
  virtual ~CharDevice() = default;
  // An open of the device; a non-zero error code refuses it.
  virtual USHORT Open() { return NO_ERROR; }
  // A generic IOCtl request. parms and data point to the caller's packets, whose form
  // the category and function define. Returns NO_ERROR or an error code.
  virtual USHORT IOCtl(USHORT category, USHORT function, void* parms, void* data) = 0;
  // The close of one open.
  virtual void Close() {}
  // Called by the platform between messages with the platform time, so that a device
  // whose contents change with time (a simulated machine) moves on.
  virtual void Update(uint64_t /*now_ms*/) {}
};

// Registers a driver under a device name; a later driver of the same name replaces it.
void DevRegister(const std::string& name, std::unique_ptr<CharDevice> device);

// Removes every driver and closes every device handle (platform shutdown, tests).
void DevRemoveAll();

// The driver registered under name, or nullptr.
CharDevice* DevFind(const std::string& name);

// Lets every registered driver move on to the platform time now_ms.
void DevUpdateAll(uint64_t now_ms);

}  // namespace os2

#endif  // QUANDREL_OS2_DOSCALLS_DEVICES_H
