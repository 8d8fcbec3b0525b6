// Placeholder until the viewer lands: opens the device and reports what it found.
#include <os2.h>

#include <cstdio>

int main() {
  HFILE device = 0;
  USHORT action = 0;
  USHORT rc = DosOpen("KESTRIN$", &device, &action, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS,
                      OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE, 0);
  std::printf("KESTRIN$: %s\n", rc == NO_ERROR ? "installed" : "not installed");
  if (rc == NO_ERROR) DosClose(device);
  return rc == NO_ERROR ? 0 : 1;
}
