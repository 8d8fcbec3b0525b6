// DosScanEnv over the process's environment, as the platform's start-up left it (the
// command line's options have set their variables by then). Leaves out: an environment
// segment of the process's own; the value is the host's, valid until the variable changes.
#include <os2.h>

#include <cstdlib>

#include "os2/boot/platform.h"

// Looks a variable up by its exact name.
USHORT APIENTRY DosScanEnv(PCSZ pszVarName, PSZ* ppszResult) {
  os2::PlatformEnsureStarted();
  if (!pszVarName || !ppszResult) return ERROR_INVALID_PARAMETER;
  PSZ value = std::getenv(pszVarName);
  if (!value) return ERROR_ENVVAR_NOT_FOUND;
  *ppszResult = value;
  return NO_ERROR;
}
