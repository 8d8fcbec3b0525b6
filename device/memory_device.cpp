// The client of the physical-memory device driver KESTRIN$.
#include "device/memory_device.h"

namespace {

HFILE hDevice = 0;
RequestForm requestForm = RequestForm::Narrow;

// The highest address a Wide map may ask for: its 64 KB window ends at 2^64 - 1.
constexpr PhysAddr kHighestWideMapAddress = ~PhysAddr{0} - 0xFFFF;

// Sends one request as it stands.
USHORT Send(USHORT function, PFARPTR pointer, PVOID address) {
  return DosDevIOCtl(pointer, address, function, DEVIOCTL_CATEGORY, hDevice);
}

// Asks function for a record with a name, in its data packet: a refusal leaves the record
// empty, and the name always ends within the record.
template <typename Record>
USHORT AskNamedRecord(USHORT function, Record* info) {
  ULONG unused = 0;
  *info = {};
  const USHORT rc = DosDevIOCtl(info, &unused, function, DEVIOCTL_CATEGORY, hDevice);
  if (rc != NO_ERROR) *info = {};
  info->name[sizeof info->name - 1] = '\0';
  return rc;
}

}  // namespace

// A space past 32 bits needs the 64-bit requests.
RequestForm RequestFormFor(PhysAddr last) {
  return last > MAX_NARROW_ADDRESS ? RequestForm::Wide : RequestForm::Narrow;
}

// A 32-bit address, or a 64-bit one whose window does not pass 2^64 - 1.
PhysAddr HighestMapAddress(RequestForm form) {
  return form == RequestForm::Wide ? kHighestWideMapAddress : MAX_NARROW_ADDRESS;
}

// Opens the driver once at start-up; the action word is not looked at.
USHORT OpenMemoryDevice() {
  requestForm = RequestForm::Narrow;
  USHORT action = 0;
  return DosOpen("KESTRIN$", &hDevice, &action, 0, FILE_NORMAL,
                 OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
                 OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE, 0);
}

// A Narrow request goes through a 32-bit copy of the address, which comes back rewritten.
USHORT MemoryDeviceRequest(USHORT function, PFARPTR pointer, PhysAddr* address) {
  if (requestForm == RequestForm::Wide) {
    return Send(static_cast<USHORT>(function + DEVFN_WIDE_OFFSET), pointer, address);
  }
  if (*address > MAX_NARROW_ADDRESS) return ERROR_INVALID_PARAMETER;
  ULONG narrow = static_cast<ULONG>(*address);
  const USHORT rc = Send(function, pointer, &narrow);
  *address = narrow;
  return rc;
}

// The request carries a data packet that the driver leaves alone.
PhysAddr QueryLastAddress() {
  FARPTR unused = 0;
  ULONG narrow = 0;
  PhysAddr last = 0;
  USHORT rc = Send(DEVFN_LAST_ADDRESS, &unused, &narrow);
  if (rc == ERROR_BUFFER_OVERFLOW) {
    rc = Send(DEVFN_LAST_ADDRESS64, &unused, &last);
  } else {
    last = narrow;
  }
  if (rc != NO_ERROR || last < MAX_PHYS_ADDRESS) last = MAX_PHYS_ADDRESS;
  if (last > MAX_SPACE_LAST_ADDRESS) last = MAX_SPACE_LAST_ADDRESS;
  requestForm = RequestFormFor(last);
  return last;
}

// The form QueryLastAddress chose, Narrow before it.
RequestForm MemoryDeviceForm() { return requestForm; }

// Closes the device at the end of the run.
void CloseMemoryDevice() { DosClose(hDevice); }

// The count comes back in the parameter packet.
USHORT QueryCpuCount(ULONG* count) {
  *count = 0;
  return DosDevIOCtl(nullptr, count, DEVFN_QUERY_CPUS, DEVIOCTL_CATEGORY, hDevice);
}

// Every request about a linear space carries 64 bits.
USHORT SetSpace(SPACEINFO* space) {
  const USHORT rc = DosDevIOCtl(nullptr, space, DEVFN_SET_SPACE, DEVIOCTL_CATEGORY, hDevice);
  if (rc == NO_ERROR && space->linear) requestForm = RequestForm::Wide;
  return rc;
}

// One lookup through an address pair.
USHORT LinearAddressOf(PhysAddr physical, ULONGLONG* linear) {
  ADDRPAIR pair = {physical, 0};
  const USHORT rc = DosDevIOCtl(nullptr, &pair, DEVFN_LINEAR_OF, DEVIOCTL_CATEGORY, hDevice);
  if (rc == NO_ERROR) *linear = pair.out;
  return rc;
}

// The lookup the other way.
USHORT PhysicalAddressOf(ULONGLONG linear, PhysAddr* physical) {
  ADDRPAIR pair = {linear, 0};
  const USHORT rc = DosDevIOCtl(nullptr, &pair, DEVFN_PHYSICAL_OF, DEVIOCTL_CATEGORY, hDevice);
  if (rc == NO_ERROR) *physical = pair.out;
  return rc;
}

// The walk comes back in the data packet.
USHORT WalkLinearAddress(ULONGLONG linear, WALKINFO* walk) {
  *walk = {};
  return DosDevIOCtl(walk, &linear, DEVFN_WALK, DEVIOCTL_CATEGORY, hDevice);
}

// A refusal leaves the record of a source with no name that has not gone.
USHORT QuerySourceInfo(SOURCEINFO* info) { return AskNamedRecord(DEVFN_SOURCE_INFO, info); }

// A refusal leaves nothing of a half-written answer.
USHORT QueryTables(TABLESINFO* tables) {
  ULONG unused = 0;
  *tables = {};
  const USHORT rc = DosDevIOCtl(tables, &unused, DEVFN_QUERY_TABLES, DEVIOCTL_CATEGORY, hDevice);
  if (rc != NO_ERROR) *tables = {};
  return rc;
}

// The answer is taken only where the space's other requests can carry it.
USHORT MapSystemTable(USHORT function, PFARPTR pointer, PhysAddr* address) {
  PhysAddr answer = *address;
  const USHORT rc = Send(function, pointer, &answer);
  if (rc != NO_ERROR || answer <= HighestMapAddress(requestForm)) {
    *address = answer;
    return rc;
  }
  Send(DEVFN_UNMAP64, pointer, &answer);
  MemoryDeviceRequest(DEVFN_MAP, pointer, address);
  return ERROR_BUFFER_OVERFLOW;
}

// The reference's requests always carry 64 bits.
USHORT ReferenceRequest(USHORT function, PFARPTR pointer, PhysAddr* address) {
  return Send(function, pointer, address);
}

// A refusal leaves the record of no reference.
USHORT QueryReference(REFINFO* info) { return AskNamedRecord(DEVFN_REFERENCE_INFO, info); }

// The request carries no packet the device reads.
USHORT BeginSnapshot() {
  ULONG unused = 0;
  return DosDevIOCtl(&unused, &unused, DEVFN_BEGIN_SNAPSHOT, DEVIOCTL_CATEGORY, hDevice);
}

// The progress comes back in the data packet.
USHORT QuerySnapshot(SNAPINFO* progress) {
  ULONG unused = 0;
  *progress = {};
  return DosDevIOCtl(progress, &unused, DEVFN_SNAPSHOT_PROGRESS, DEVIOCTL_CATEGORY, hDevice);
}
