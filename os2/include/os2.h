// The platform's API as the program sees it: kernel services, the window manager and
// Advanced VIO, with the platform's own names, argument orders and values.
//
// These declarations are our own, written from what the program uses. Differences from
// the 16-bit platform, kept as small as the host allows:
//   - MPARAM and MRESULT are host pointers, so a message parameter can carry a host
//     pointer (TRACKINFO, MENUITEM, creation data); the 16-bit halves are read with the
//     usual SHORT1FROMMP / SHORT2FROMMP.
//   - Handles (HAB, HMQ, HWND, HPS, HDC) are 32-bit numbers, as on the platform.
//   - A far pointer that a device driver hands out is a FARPTR: 32 bits, selector in the
//     high word, offset in the low word. ResolveFarPtr turns one into host memory.
//   - VioGetBuf returns the logical video buffer as a host pointer.
#ifndef QUANDREL_OS2_H
#define QUANDREL_OS2_H

#include <cstdint>

// ---------------------------------------------------------------------------------------
// Basic types
// ---------------------------------------------------------------------------------------
#define FAR
#define NEAR
#define PASCAL
#define EXPENTRY
#define APIENTRY
#define VOID void

typedef char CHAR;
typedef unsigned char UCHAR;
typedef unsigned char BYTE;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef int32_t LONG;
typedef uint32_t ULONG;
// Not of the 16-bit platform: a physical address of a machine larger than 4 GB.
typedef uint64_t ULONGLONG;
// A 16-bit integer, not a C++ bool: any nonzero value counts as true, and a wider value is cut to
// its low word. Storing style & WS_VISIBLE (0x80000000) directly in a BOOL gives 0, so compare
// with != 0 first.
typedef USHORT BOOL;

typedef CHAR* PCH;
typedef CHAR* PSZ;
typedef const CHAR* PCSZ;
typedef const CHAR* PCCH;
typedef BYTE* PBYTE;
typedef SHORT* PSHORT;
typedef USHORT* PUSHORT;
typedef LONG* PLONG;
typedef ULONG* PULONG;
typedef BOOL* PBOOL;
typedef void* PVOID;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#ifndef NULL
// Where this definition applies, NULL cannot be passed for a handle, because nullptr does not
// convert to an integer; write 0 for "no window" or "no handle".
#define NULL nullptr
#endif

// The handle types below are aliases of one integer type, so the compiler does not notice an HPS
// passed where an HWND is expected, and overloads cannot tell them apart.
typedef ULONG LHANDLE;
typedef LHANDLE HAB;
typedef LHANDLE HMQ;
typedef LHANDLE HWND;
typedef LHANDLE HPS;
typedef LHANDLE HDC;
typedef LHANDLE HPOINTER;
typedef USHORT HMODULE;
typedef USHORT HFILE;
// HVIO and HVPS are the same type, which lets the handle from VioCreatePS go to the Vio calls
// declared with either one.
typedef USHORT HVIO;
typedef USHORT HVPS;
typedef USHORT SEL;
typedef HWND* PHWND;
typedef HFILE* PHFILE;
typedef HVPS* PHVPS;

// A 16:16 far pointer: selector in the high word, offset in the low word.
typedef ULONG FARPTR;
typedef FARPTR* PFARPTR;
// Both parts are cut to 16 bits first, so an oversized or negative offset cannot spill into the
// selector: MAKEP(0x0012, 0x3456) is 0x00123456. Plain arithmetic on the result has no such guard:
// 0x0012FFFF + 1 is 0x00130000, which names another selector.
#define MAKEP(sel, off) ((FARPTR)(((ULONG)(USHORT)(sel) << 16) | (USHORT)(off)))
#define SELECTOROF(p) ((USHORT)((ULONG)(p) >> 16))
#define OFFSETOF(p) ((USHORT)((ULONG)(p) & 0xFFFF))

typedef void* MPARAM;
typedef void* MRESULT;
typedef MPARAM* PMPARAM;

#define MPVOID ((MPARAM)0)
#define MPFROMP(p) ((MPARAM)(p))
// Integers pass through ULONG and uintptr_t so that they are zero-extended to pointer width,
// whatever that width is on the host.
#define MPFROMHWND(h) ((MPARAM)(uintptr_t)(ULONG)(h))
// The step through UCHAR keeps a signed char from being sign-extended: 0xE9 arrives as 0x00E9, not
// 0xFFE9.
#define MPFROMCHAR(c) ((MPARAM)(uintptr_t)(USHORT)(UCHAR)(c))
// A negative value keeps its 16 bits but not its sign: -1 travels as 0x0000FFFF, and the receiver
// gets it back with (SHORT)SHORT1FROMMP(mp).
#define MPFROMSHORT(s) ((MPARAM)(uintptr_t)(USHORT)(s))
// s1 becomes the low word and s2 the high word: MPFROM2SHORT(5, 7) is 0x00070005. The cast to
// ULONG comes before the shift because shifting a promoted int of 0x8000 or more would reach its
// sign bit.
#define MPFROM2SHORT(s1, s2) ((MPARAM)(uintptr_t)(((ULONG)(USHORT)(s1)) | ((ULONG)(USHORT)(s2) << 16)))
#define MPFROMLONG(l) ((MPARAM)(uintptr_t)(ULONG)(l))
#define PVOIDFROMMP(mp) ((PVOID)(mp))
#define HWNDFROMMP(mp) ((HWND)(uintptr_t)(mp))
// Bytes are numbered from the lowest: for 0x44332211, CHAR1FROMMP gives 0x11 and CHAR4FROMMP gives
// 0x44.
#define CHAR1FROMMP(mp) ((UCHAR)((uintptr_t)(mp) & 0xFF))
#define CHAR2FROMMP(mp) ((UCHAR)(((uintptr_t)(mp) >> 8) & 0xFF))
#define CHAR3FROMMP(mp) ((UCHAR)(((uintptr_t)(mp) >> 16) & 0xFF))
#define CHAR4FROMMP(mp) ((UCHAR)(((uintptr_t)(mp) >> 24) & 0xFF))
// The result is unsigned. Cast it to SHORT where the value can be negative, such as a mouse
// coordinate left of or below the window, or -3 is read as 65533.
#define SHORT1FROMMP(mp) ((USHORT)((uintptr_t)(mp) & 0xFFFF))
#define SHORT2FROMMP(mp) ((USHORT)(((uintptr_t)(mp) >> 16) & 0xFFFF))
// Keeps the low 32 bits, so a 64-bit host pointer does not survive it; use PVOIDFROMMP for
// parameters that carry pointers.
#define LONGFROMMP(mp) ((ULONG)(uintptr_t)(mp))
#define MRFROMP(p) ((MRESULT)(p))
#define MRFROMSHORT(s) ((MRESULT)(uintptr_t)(USHORT)(s))
#define MRFROM2SHORT(s1, s2) ((MRESULT)(uintptr_t)(((ULONG)(USHORT)(s1)) | ((ULONG)(USHORT)(s2) << 16)))
#define MRFROMLONG(l) ((MRESULT)(uintptr_t)(ULONG)(l))
#define SHORT1FROMMR(mr) ((USHORT)((uintptr_t)(mr) & 0xFFFF))
#define SHORT2FROMMR(mr) ((USHORT)(((uintptr_t)(mr) >> 16) & 0xFFFF))
#define LONGFROMMR(mr) ((ULONG)(uintptr_t)(mr))
#define PVOIDFROMMR(mr) ((PVOID)(mr))

// One signature serves window classes, subclassing and dialogs. The message number is 16 bits
// wide.
typedef MRESULT(EXPENTRY* PFNWP)(HWND, USHORT, MPARAM, MPARAM);

// Window coordinates have their origin at the bottom left and y grows upwards, unlike the cell
// rows of the character grid, which count down from the top.
typedef struct _POINTL {
  LONG x;
  LONG y;
} POINTL;
typedef POINTL* PPOINTL;

// The order is left, bottom, right, top, which matters for positional initializers. As a window
// rectangle it includes its left and bottom edges and excludes its right and top ones: {2, 1, 10,
// 5} is 8 wide and 4 high. The layout equals two POINTLs, the lower left corner followed by the
// upper right one.
typedef struct _RECTL {
  LONG xLeft;
  LONG yBottom;
  LONG xRight;
  LONG yTop;
} RECTL;
typedef RECTL* PRECTL;

typedef struct _QMSG {
  HWND hwnd;
  USHORT msg;
  MPARAM mp1;
  MPARAM mp2;
  ULONG time;
  POINTL ptl;
} QMSG;
typedef QMSG* PQMSG;

// WM_QUERYTRACKINFO passes a pointer to this structure in its second parameter, so the receiver
// edits the sender's copy in place. The minimum and maximum sizes bound rclTrack during tracking,
// and fs holds TF_ flags.
typedef struct _TRACKINFO {
  SHORT cxBorder;
  SHORT cyBorder;
  SHORT cxGrid;
  SHORT cyGrid;
  SHORT cxKeyboard;
  SHORT cyKeyboard;
  RECTL rclTrack;
  RECTL rclBoundary;
  POINTL ptlMinTrackSize;
  POINTL ptlMaxTrackSize;
  USHORT fs;
} TRACKINFO;
typedef TRACKINFO* PTRACKINFO;

// Creation data of a frame window made with WinCreateWindow(WC_FRAME, ...).
typedef struct _FRAMECDATA {
  // The size of the structure, to be set with sizeof. With the usual host alignment there is
  // padding after cb and at the end, making 12 bytes rather than the 10 that the fields add up to.
  USHORT cb;
  ULONG flCreateFlags;
  HMODULE hmodResources;
  USHORT idResources;
} FRAMECDATA;
typedef FRAMECDATA* PFRAMECDATA;

typedef struct _MENUITEM {
  SHORT iPosition;
  USHORT afStyle;
  USHORT afAttribute;
  USHORT id;
  HWND hwndSubMenu;
  // Only 32 bits wide, so a 64-bit host pointer does not fit here.
  ULONG hItem;
} MENUITEM;
typedef MENUITEM* PMENUITEM;

// ---------------------------------------------------------------------------------------
// Kernel services
// ---------------------------------------------------------------------------------------
#define NO_ERROR 0
#define ERROR_INVALID_FUNCTION 1
#define ERROR_FILE_NOT_FOUND 2
#define ERROR_PATH_NOT_FOUND 3
#define ERROR_TOO_MANY_OPEN_FILES 4
#define ERROR_ACCESS_DENIED 5
#define ERROR_INVALID_HANDLE 6
#define ERROR_NOT_READY 21
#define ERROR_BAD_COMMAND 22
#define ERROR_WRITE_FAULT 29
#define ERROR_GEN_FAILURE 31
#define ERROR_INVALID_PARAMETER 87
#define ERROR_OPEN_FAILED 110
#define ERROR_BUFFER_OVERFLOW 111
#define ERROR_INVALID_CATEGORY 117
#define ERROR_ENVVAR_NOT_FOUND 203

#define FILE_NORMAL 0x0000

// One choice for an existing file and one for a missing file are ORed together. Both FAIL values
// are 0, so OPEN_ACTION_OPEN_IF_EXISTS alone already means "fail if it does not exist".
#define OPEN_ACTION_FAIL_IF_EXISTS 0x0000
#define OPEN_ACTION_OPEN_IF_EXISTS 0x0001
#define OPEN_ACTION_REPLACE_IF_EXISTS 0x0002
#define OPEN_ACTION_FAIL_IF_NEW 0x0000
#define OPEN_ACTION_CREATE_IF_NEW 0x0010

#define OPEN_ACCESS_READONLY 0x0000
#define OPEN_ACCESS_WRITEONLY 0x0001
#define OPEN_ACCESS_READWRITE 0x0002
// The sharing modes are numbers in one field, not separate bits: DENYREAD (0x30) contains the bits
// of both DENYREADWRITE (0x10) and DENYWRITE (0x20). Mask the field and compare it whole. One
// sharing mode is ORed with one access mode, as in READWRITE with DENYNONE, 0x0042.
#define OPEN_SHARE_DENYREADWRITE 0x0010
#define OPEN_SHARE_DENYWRITE 0x0020
#define OPEN_SHARE_DENYREAD 0x0030
#define OPEN_SHARE_DENYNONE 0x0040
#define OPEN_FLAGS_NOINHERIT 0x0080

#define FILE_EXISTED 0x0001
#define FILE_CREATED 0x0002

// Opens the registered character device that pszFileName names ("KESTRIN$").
USHORT APIENTRY DosOpen(PCSZ pszFileName, PHFILE phf, PUSHORT pusAction, ULONG ulFileSize,
                        USHORT usAttribute, USHORT fsOpenFlags, USHORT fsOpenMode,
                        ULONG ulReserved);
// Sends a generic IOCtl request (category, function) to an open device.
USHORT APIENTRY DosDevIOCtl(PVOID pData, PVOID pParms, USHORT usFunction, USHORT usCategory,
                            HFILE hDevice);
// Closes a handle from DosOpen.
USHORT APIENTRY DosClose(HFILE hf);
// Suspends the thread for the given number of milliseconds of platform time.
USHORT APIENTRY DosSleep(ULONG ulTime);
// Finds the environment variable pszVarName: NO_ERROR with *ppszResult pointing to its
// value (possibly empty), or ERROR_ENVVAR_NOT_FOUND. The value is not to be written.
USHORT APIENTRY DosScanEnv(PCSZ pszVarName, PSZ* ppszResult);

// Resolves a far pointer and a length to host memory that holds exactly those bytes:
// NULL when the selector is not allocated (or was released) or when offset + length - 1
// lies beyond the selector's limit. Resolve once per read, not per byte.
const BYTE* ResolveFarPtr(FARPTR ptr, ULONG length);
// The number of bytes from ptr on, at most length and no further than the selector's
// limit, that the memory behind the pointer does not hold: they read 0xFF and need not be
// read. 0 when the byte at ptr is held or the pointer does not resolve. Cheap enough to
// ask once per read.
ULONG UnheldRun(FARPTR ptr, ULONG length);
// The whole run of bytes from ptr on that the memory behind the pointer does not hold,
// however far past the selector's limit it reaches: its length, 0 when the byte at ptr is
// held or the pointer does not resolve; and in *fill (when fill is not null) what each of its
// bytes reads: 0xFF for unpopulated memory, 0x00 for bytes that read zero without being
// stored (a sparse file's holes, a dump's bytes it declares but does not store). A reader
// that skips such a run knows every byte it skipped.
ULONGLONG UnheldSpan(FARPTR ptr, BYTE* fill);

// ---------------------------------------------------------------------------------------
// Window manager: messages
// ---------------------------------------------------------------------------------------
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_ENABLE 0x0004
#define WM_SHOW 0x0005
#define WM_MOVE 0x0006
#define WM_SIZE 0x0007
#define WM_ADJUSTWINDOWPOS 0x0008
#define WM_ACTIVATE 0x000D
#define WM_SETFOCUS 0x000F
#define WM_COMMAND 0x0020
#define WM_SYSCOMMAND 0x0021
#define WM_HELP 0x0022
#define WM_PAINT 0x0023
#define WM_TIMER 0x0024
#define WM_CLOSE 0x0029
#define WM_QUIT 0x002A
#define WM_VSCROLL 0x0031
#define WM_HSCROLL 0x0032
#define WM_INITMENU 0x0033
#define WM_MENUSELECT 0x0034
#define WM_MENUEND 0x0035
#define WM_QUERYDLGCODE 0x003A
#define WM_INITDLG 0x003B
#define WM_MATCHMNEMONIC 0x003D
#define WM_FORMATFRAME 0x0041
#define WM_UPDATEFRAME 0x0042
#define WM_FOCUSCHANGE 0x0043
#define WM_TRACKFRAME 0x0045
#define WM_MINMAXFRAME 0x0046
#define WM_SETICON 0x0047
#define WM_QUERYICON 0x0048
#define WM_TRANSLATEACCEL 0x004B
#define WM_QUERYTRACKINFO 0x004C
#define WM_ERASEBACKGROUND 0x004F
#define WM_MOUSEMOVE 0x0070
#define WM_BUTTON1DOWN 0x0071
#define WM_BUTTON1UP 0x0072
#define WM_BUTTON1DBLCLK 0x0073
#define WM_BUTTON2DOWN 0x0074
#define WM_BUTTON2UP 0x0075
#define WM_BUTTON2DBLCLK 0x0076
#define WM_CHAR 0x007A
#define WM_USER 0x1000

// Command sources (second parameter of WM_COMMAND, low word).
#define CMDSRC_PUSHBUTTON 1
#define CMDSRC_MENU 2
#define CMDSRC_ACCELERATOR 3
#define CMDSRC_OTHER 0

// Keyboard message flags (WM_CHAR, first parameter low word).
#define KC_CHAR 0x0001
#define KC_VIRTUALKEY 0x0002
#define KC_SCANCODE 0x0004
#define KC_SHIFT 0x0008
#define KC_CTRL 0x0010
#define KC_ALT 0x0020
#define KC_KEYUP 0x0040
#define KC_PREVDOWN 0x0080
#define KC_LONEKEY 0x0100
#define KC_DEADKEY 0x0200
#define KC_COMPOSITE 0x0400
#define KC_INVALIDCOMP 0x0800

// Virtual keys (WM_CHAR, second parameter high word).
#define VK_BUTTON1 0x01
#define VK_BUTTON2 0x02
#define VK_BUTTON3 0x03
#define VK_BREAK 0x04
#define VK_BACKSPACE 0x05
#define VK_TAB 0x06
#define VK_BACKTAB 0x07
#define VK_NEWLINE 0x08
#define VK_SHIFT 0x09
#define VK_CTRL 0x0A
#define VK_ALT 0x0B
#define VK_ALTGRAF 0x0C
#define VK_PAUSE 0x0D
#define VK_CAPSLOCK 0x0E
#define VK_ESC 0x0F
#define VK_SPACE 0x10
#define VK_PAGEUP 0x11
#define VK_PAGEDOWN 0x12
#define VK_END 0x13
#define VK_HOME 0x14
#define VK_LEFT 0x15
#define VK_UP 0x16
#define VK_RIGHT 0x17
#define VK_DOWN 0x18
#define VK_PRINTSCRN 0x19
#define VK_INSERT 0x1A
#define VK_DELETE 0x1B
#define VK_SCRLLOCK 0x1C
#define VK_NUMLOCK 0x1D
#define VK_ENTER 0x1E
#define VK_SYSRQ 0x1F
#define VK_F1 0x20
#define VK_F2 0x21
#define VK_F3 0x22
#define VK_F4 0x23
#define VK_F5 0x24
#define VK_F6 0x25
#define VK_F7 0x26
#define VK_F8 0x27
#define VK_F9 0x28
#define VK_F10 0x29
#define VK_F11 0x2A
#define VK_F12 0x2B

// Accelerator flags.
#define AF_CHAR 0x0001
#define AF_VIRTUALKEY 0x0002
#define AF_SCANCODE 0x0004
#define AF_SHIFT 0x0008
#define AF_CONTROL 0x0010
#define AF_ALT 0x0020
#define AF_LONEKEY 0x0040
#define AF_SYSCOMMAND 0x0100
#define AF_HELP 0x0200

// ---------------------------------------------------------------------------------------
// Window manager: windows, classes, frames
// ---------------------------------------------------------------------------------------
#define HWND_DESKTOP ((HWND)1)
#define HWND_OBJECT ((HWND)2)
#define HWND_TOP ((HWND)3)
#define HWND_BOTTOM ((HWND)4)

#define QW_NEXT 0
#define QW_TOP 2
#define QW_PARENT 5

#define WS_VISIBLE 0x80000000UL
#define WS_DISABLED 0x40000000UL
#define WS_CLIPCHILDREN 0x20000000UL
#define WS_CLIPSIBLINGS 0x10000000UL
#define WS_PARENTCLIP 0x08000000UL
#define WS_SAVEBITS 0x04000000UL
#define WS_SYNCPAINT 0x02000000UL
#define WS_MINIMIZED 0x01000000UL
#define WS_MAXIMIZED 0x00800000UL
#define WS_GROUP 0x00010000UL
#define WS_TABSTOP 0x00020000UL
#define WS_MULTISELECT 0x00040000UL

#define CS_MOVENOTIFY 0x00000001UL
#define CS_SIZEREDRAW 0x00000004UL
#define CS_HITTEST 0x00000008UL
#define CS_PUBLIC 0x00000010UL
#define CS_FRAME 0x00000020UL
#define CS_CLIPCHILDREN 0x20000000UL
#define CS_CLIPSIBLINGS 0x10000000UL
#define CS_PARENTCLIP 0x08000000UL
#define CS_SAVEBITS 0x04000000UL
#define CS_SYNCPAINT 0x02000000UL

// Frame styles.
#define FS_ICON 0x00000001UL
#define FS_ACCELTABLE 0x00000002UL
#define FS_SHELLPOSITION 0x00000004UL
#define FS_TASKLIST 0x00000008UL
#define FS_NOBYTEALIGN 0x00000010UL
#define FS_NOMOVEWITHOWNER 0x00000020UL
#define FS_SYSMODAL 0x00000040UL
#define FS_DLGBORDER 0x00000080UL
#define FS_BORDER 0x00000100UL
#define FS_SCREENALIGN 0x00000200UL
#define FS_MOUSEALIGN 0x00000400UL
#define FS_SIZEBORDER 0x00000800UL

// Frame creation flags.
#define FCF_TITLEBAR 0x00000001UL
#define FCF_SYSMENU 0x00000002UL
#define FCF_MENU 0x00000004UL
#define FCF_SIZEBORDER 0x00000008UL
#define FCF_MINBUTTON 0x00000010UL
#define FCF_MAXBUTTON 0x00000020UL
#define FCF_MINMAX 0x00000030UL
#define FCF_VERTSCROLL 0x00000040UL
#define FCF_HORZSCROLL 0x00000080UL
#define FCF_DLGBORDER 0x00000100UL
#define FCF_BORDER 0x00000200UL
#define FCF_SHELLPOSITION 0x00000400UL
#define FCF_TASKLIST 0x00000800UL
#define FCF_NOBYTEALIGN 0x00001000UL
#define FCF_NOMOVEWITHOWNER 0x00002000UL
#define FCF_ICON 0x00004000UL
#define FCF_ACCELTABLE 0x00008000UL
#define FCF_SYSMODAL 0x00010000UL

// Frame control ids.
#define FID_SYSMENU 0x8002
#define FID_TITLEBAR 0x8003
#define FID_MINMAX 0x8004
#define FID_MENU 0x8005
#define FID_VERTSCROLL 0x8006
#define FID_HORZSCROLL 0x8007
#define FID_CLIENT 0x8008

// Window positioning.
#define SWP_SIZE 0x0001
#define SWP_MOVE 0x0002
#define SWP_ZORDER 0x0004
#define SWP_SHOW 0x0008
#define SWP_HIDE 0x0010
#define SWP_NOREDRAW 0x0020
#define SWP_NOADJUST 0x0040
#define SWP_ACTIVATE 0x0080
#define SWP_DEACTIVATE 0x0100
#define SWP_MINIMIZE 0x0400
#define SWP_MAXIMIZE 0x0800
#define SWP_RESTORE 0x1000

// Tracking flags (TRACKINFO.fs).
#define TF_LEFT 0x0001
#define TF_TOP 0x0002
#define TF_RIGHT 0x0004
#define TF_BOTTOM 0x0008
#define TF_MOVE 0x000F
#define TF_SETPOINTERPOS 0x0010
#define TF_GRID 0x0020
#define TF_STANDARD 0x0040
#define TF_ALLINBOUNDARY 0x0080
#define TF_VALIDATETRACKRECT 0x0100
#define TF_PARTINBOUNDARY 0x0200

// System commands.
#define SC_SIZE 0x8000
#define SC_MOVE 0x8001
#define SC_MINIMIZE 0x8002
#define SC_MAXIMIZE 0x8003
#define SC_CLOSE 0x8004
#define SC_NEXT 0x8005
#define SC_APPMENU 0x8006
#define SC_SYSMENU 0x8007
#define SC_RESTORE 0x8008
#define SC_TASKMANAGER 0x8011

// Preregistered window classes.
#define WC_FRAME ((PSZ)(uintptr_t)0xFFFF0001UL)
#define WC_BUTTON ((PSZ)(uintptr_t)0xFFFF0003UL)
#define WC_MENU ((PSZ)(uintptr_t)0xFFFF0004UL)
#define WC_STATIC ((PSZ)(uintptr_t)0xFFFF0005UL)
#define WC_ENTRYFIELD ((PSZ)(uintptr_t)0xFFFF0006UL)
#define WC_SCROLLBAR ((PSZ)(uintptr_t)0xFFFF0008UL)
#define WC_TITLEBAR ((PSZ)(uintptr_t)0xFFFF0009UL)

// Menus.
#define MIS_TEXT 0x0001
#define MIS_BITMAP 0x0002
#define MIS_SEPARATOR 0x0004
#define MIS_OWNERDRAW 0x0008
#define MIS_SUBMENU 0x0010
#define MIS_MULTMENU 0x0020
#define MIS_SYSCOMMAND 0x0040
#define MIS_HELP 0x0080
#define MIS_STATIC 0x0100
#define MIS_BUTTONSEPARATOR 0x0200
#define MIS_BREAK 0x0400
#define MIS_BREAKSEPARATOR 0x0800

#define MIA_NODISMISS 0x0020
#define MIA_FRAMED 0x1000
#define MIA_CHECKED 0x2000
#define MIA_DISABLED 0x4000
#define MIA_HILITED 0x8000

#define MIT_ERROR ((SHORT)-1)

#define MM_QUERYITEM 0x0182
#define MM_SETITEM 0x0183
#define MM_ITEMIDFROMPOSITION 0x0190
#define MM_QUERYITEMATTR 0x0191
#define MM_SETITEMATTR 0x0192

// Scroll bars.
#define SB_LINEUP 1
#define SB_LINEDOWN 2
#define SB_LINELEFT 1
#define SB_LINERIGHT 2
#define SB_PAGEUP 3
#define SB_PAGEDOWN 4
#define SB_PAGELEFT 3
#define SB_PAGERIGHT 4
#define SB_SLIDERTRACK 5
#define SB_SLIDERPOSITION 6
#define SB_ENDSCROLL 7

#define SBS_HORZ 0x0000
#define SBS_VERT 0x0001

#define SBM_SETSCROLLBAR 0x01A0
#define SBM_QUERYPOS 0x01A2

// Dialogs and controls.
#define DID_OK 1
#define DID_CANCEL 2
#define DID_ERROR 0xFFFF

#define SS_TEXT 0x0001
#define SS_GROUPBOX 0x0002
#define SS_ICON 0x0003
#define SS_BITMAP 0x0004
#define SS_FGNDRECT 0x0005
#define SS_HALFTONERECT 0x0006
#define SS_BKGNDRECT 0x0007
#define SS_FGNDFRAME 0x0008
#define SS_HALFTONEFRAME 0x0009
#define SS_BKGNDFRAME 0x000A

#define DT_LEFT 0x0000
#define DT_TOP 0x0000
#define DT_CENTER 0x0100
#define DT_RIGHT 0x0200
#define DT_VCENTER 0x0400
#define DT_BOTTOM 0x0800
#define DT_MNEMONIC 0x2000
#define DT_WORDBREAK 0x4000

#define BS_PUSHBUTTON 0x0000
#define BS_CHECKBOX 0x0001
#define BS_AUTOCHECKBOX 0x0002
#define BS_RADIOBUTTON 0x0003
#define BS_AUTORADIOBUTTON 0x0004
#define BS_HELP 0x0100
#define BS_SYSCOMMAND 0x0200
#define BS_DEFAULT 0x0400
#define BS_NOPOINTERFOCUS 0x0800

#define ES_LEFT 0x0000
#define ES_CENTER 0x0001
#define ES_RIGHT 0x0002
#define ES_AUTOSCROLL 0x0004
#define ES_MARGIN 0x0008
#define ES_AUTOTAB 0x0010
#define ES_READONLY 0x0020
#define ES_UNREADABLE 0x0080

#define EM_QUERYCHANGED 0x0140
#define EM_QUERYSEL 0x0141
#define EM_SETSEL 0x0142
#define EM_SETTEXTLIMIT 0x0143

// Message boxes.
#define MB_OK 0x0000
#define MB_OKCANCEL 0x0001
#define MB_RETRYCANCEL 0x0002
#define MB_ABORTRETRYIGNORE 0x0003
#define MB_YESNO 0x0004
#define MB_YESNOCANCEL 0x0005
#define MB_CANCEL 0x0006
#define MB_ENTER 0x0007
#define MB_NOICON 0x0000
#define MB_ICONQUESTION 0x0010
#define MB_ICONEXCLAMATION 0x0020
#define MB_ICONASTERISK 0x0030
#define MB_ICONHAND 0x0040
#define MB_INFORMATION MB_ICONASTERISK
#define MB_APPLMODAL 0x0000
#define MB_SYSTEMMODAL 0x1000
#define MB_MOVEABLE 0x4000

#define MBID_OK 1
#define MBID_CANCEL 2
#define MBID_ERROR 0xFFFF

// ---------------------------------------------------------------------------------------
// Window manager: calls
// ---------------------------------------------------------------------------------------
HAB APIENTRY WinInitialize(USHORT fsOptions);
BOOL APIENTRY WinTerminate(HAB hab);
HAB APIENTRY WinQueryAnchorBlock(HWND hwnd);
HMQ APIENTRY WinCreateMsgQueue(HAB hab, SHORT cmsg);
BOOL APIENTRY WinDestroyMsgQueue(HMQ hmq);
BOOL APIENTRY WinGetMsg(HAB hab, PQMSG pqmsg, HWND hwndFilter, USHORT msgFilterFirst,
                        USHORT msgFilterLast);
// WinPeekMsg's options: take the message out of the queue, or leave it there.
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
BOOL APIENTRY WinPeekMsg(HAB hab, PQMSG pqmsg, HWND hwndFilter, USHORT msgFilterFirst,
                         USHORT msgFilterLast, USHORT fs);
ULONG APIENTRY WinGetCurrentTime(HAB hab);
MRESULT APIENTRY WinDispatchMsg(HAB hab, PQMSG pqmsg);
BOOL APIENTRY WinPostMsg(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2);
MRESULT APIENTRY WinSendMsg(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2);

BOOL APIENTRY WinRegisterClass(HAB hab, PCSZ pszClassName, PFNWP pfnWndProc, ULONG flStyle,
                               USHORT cbWindowData);
// Returns the frame window; the client window comes back through phwndClient. The FCF_ flags are
// passed by pointer, not by value.
HWND APIENTRY WinCreateStdWindow(HWND hwndParent, ULONG flStyle, PULONG pflCreateFlags,
                                 PCSZ pszClientClass, PCSZ pszTitle, ULONG styleClient,
                                 HMODULE hmod, USHORT idResources, PHWND phwndClient);
HWND APIENTRY WinCreateWindow(HWND hwndParent, PCSZ pszClass, PCSZ pszName, ULONG flStyle,
                              SHORT x, SHORT y, SHORT cx, SHORT cy, HWND hwndOwner,
                              HWND hwndInsertBehind, USHORT id, PVOID pCtlData,
                              PVOID pPresParams);
BOOL APIENTRY WinDestroyWindow(HWND hwnd);
MRESULT APIENTRY WinDefWindowProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2);
// Returns the previous procedure. Keep it and pass on the messages not handled, or the window
// loses its original behaviour.
PFNWP APIENTRY WinSubclassWindow(HWND hwnd, PFNWP pfnwp);

HWND APIENTRY WinQueryWindow(HWND hwnd, SHORT cmd, BOOL fLock);
HWND APIENTRY WinWindowFromID(HWND hwndParent, USHORT id);
HWND APIENTRY WinQueryDesktopWindow(HAB hab, HDC hdc);
BOOL APIENTRY WinQueryWindowRect(HWND hwnd, PRECTL prclDest);
BOOL APIENTRY WinMapWindowPoints(HWND hwndFrom, HWND hwndTo, PPOINTL prgptl, SHORT cwpt);
BOOL APIENTRY WinSetFocus(HWND hwndDesktop, HWND hwndSetFocus);
HWND APIENTRY WinQueryFocus(HWND hwndDesktop, BOOL fLock);
HWND APIENTRY WinQueryActiveWindow(HWND hwndDesktop, BOOL fLock);
BOOL APIENTRY WinCalcFrameRect(HWND hwndFrame, PRECTL prcl, BOOL fClient);
BOOL APIENTRY WinSetWindowPos(HWND hwnd, HWND hwndInsertBehind, SHORT x, SHORT y, SHORT cx,
                              SHORT cy, USHORT fs);
BOOL APIENTRY WinShowWindow(HWND hwnd, BOOL fShow);
BOOL APIENTRY WinEnableWindow(HWND hwnd, BOOL fEnable);
BOOL APIENTRY WinIsWindowVisible(HWND hwnd);
BOOL APIENTRY WinInvalidateRect(HWND hwnd, PRECTL prcl, BOOL fIncludeChildren);
BOOL APIENTRY WinUpdateWindow(HWND hwnd);
BOOL APIENTRY WinSetWindowText(HWND hwnd, PCSZ pszText);
SHORT APIENTRY WinQueryWindowText(HWND hwnd, SHORT cchBufferMax, PCH pchBuffer);

// Pair it with WinEndPaint in the WM_PAINT handler, even when nothing is drawn; it validates the
// update region, without which WM_PAINT keeps coming.
HPS APIENTRY WinBeginPaint(HWND hwnd, HPS hps, PRECTL prclPaint);
BOOL APIENTRY WinEndPaint(HPS hps);
HDC APIENTRY WinOpenWindowDC(HWND hwnd);

// The interval is in milliseconds and 16 bits wide, so about 65 seconds is the longest.
USHORT APIENTRY WinStartTimer(HAB hab, HWND hwnd, USHORT idTimer, USHORT dtTimeout);
BOOL APIENTRY WinStopTimer(HAB hab, HWND hwnd, USHORT idTimer);

USHORT APIENTRY WinDlgBox(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod,
                          USHORT idDlg, PVOID pCreateParams);
HWND APIENTRY WinLoadDlg(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod,
                         USHORT idDlg, PVOID pCreateParams);
USHORT APIENTRY WinProcessDlg(HWND hwndDlg);
// Ends the dialog's modal loop with usResult as its answer but does not destroy the window; after
// WinLoadDlg and WinProcessDlg that is left to the caller.
BOOL APIENTRY WinDismissDlg(HWND hwndDlg, USHORT usResult);
MRESULT APIENTRY WinDefDlgProc(HWND hwndDlg, USHORT msg, MPARAM mp1, MPARAM mp2);
BOOL APIENTRY WinSetDlgItemText(HWND hwndDlg, USHORT idItem, PCSZ pszText);
USHORT APIENTRY WinQueryDlgItemText(HWND hwndDlg, USHORT idItem, SHORT cchBufferMax,
                                    PSZ pchBuffer);
USHORT APIENTRY WinMessageBox(HWND hwndParent, HWND hwndOwner, PCSZ pszText, PCSZ pszCaption,
                              USHORT idWindow, USHORT flStyle);

// ---------------------------------------------------------------------------------------
// Advanced VIO: text-cell presentation spaces drawn into a window
// ---------------------------------------------------------------------------------------
typedef struct _VIOCURSORINFO {
  USHORT yStart;
  USHORT cEnd;
  USHORT cx;
  USHORT attr;
} VIOCURSORINFO;
typedef VIOCURSORINFO* PVIOCURSORINFO;

typedef struct _VIOINTENSITY {
  // Size of the structure. VioSetState takes an untyped pointer and goes by type to know which
  // request it was given.
  USHORT cb;
  USHORT type;
  USHORT fs;
} VIOINTENSITY;
typedef VIOINTENSITY* PVIOINTENSITY;

#define FORMAT_CGA 0x0000
#define FORMAT_4BYTE 0x0003

#define ERROR_VIO_INVALID_HANDLE 436
#define ERROR_VIO_INVALID_PARMS 421
#define ERROR_VIO_ROW 358
#define ERROR_VIO_COL 359

// The Vio calls take rows before columns and height before width, the reverse of the cx, cy order
// of the Win calls.
USHORT APIENTRY VioCreatePS(PHVPS phvps, SHORT sDepth, SHORT sWidth, SHORT sFormat,
                            SHORT sAttrs, HVPS hvpsReserved);
USHORT APIENTRY VioDestroyPS(HVPS hvps);
USHORT APIENTRY VioAssociate(HDC hdc, HVPS hvps);
USHORT APIENTRY VioSetDeviceCellSize(SHORT sHeight, SHORT sWidth, HVPS hvps);
USHORT APIENTRY VioGetDeviceCellSize(PSHORT psHeight, PSHORT psWidth, HVPS hvps);
USHORT APIENTRY VioSetCurType(PVIOCURSORINFO pvioCursorInfo, HVIO hvio);
USHORT APIENTRY VioSetCurPos(USHORT usRow, USHORT usColumn, HVIO hvio);
// Writing to the buffer changes no pixels by itself; VioShowPS brings the changed cells to the
// window. With 2-byte cells and 80 columns, row 2, column 5 starts at byte (2 * 80 + 5) * 2 = 330.
USHORT APIENTRY VioGetBuf(PBYTE* ppLVB, PUSHORT pcbLVB, HVIO hvio);
USHORT APIENTRY VioSetState(PVOID pState, HVIO hvio);
USHORT APIENTRY VioSetOrg(SHORT sRow, SHORT sColumn, HVPS hvps);
USHORT APIENTRY VioWrtCharStr(PCCH pchString, USHORT cbString, USHORT usRow, USHORT usColumn,
                              HVIO hvio);
// offCell counts cells, not bytes: row 2, column 5 of an 80-column space is 165.
USHORT APIENTRY VioShowPS(SHORT sDepth, SHORT sWidth, SHORT offCell, HVPS hvps);
MRESULT APIENTRY WinDefAVioWindowProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2);

#endif  // QUANDREL_OS2_H
