; The descriptor guest of the QEMU tests: descriptor tables holding one entry of each kind,
; loaded by the first CPU, in the mode chosen by the symbol it is assembled with:
;   MODE_PROTECTED  32-bit protected mode, 32-bit paging with 4 MB pages
;   MODE_LONG       long mode, four levels with 2 MB pages
; Each table lies at a physical address below and is loaded at its alias, ALIAS + that
; address (0xC0000000 in protected mode, the direct map 0xFFFF888000000000 in long mode),
; which maps the first 4 MB (32 MB in long mode) again; the first 4 MB (32 MB) are also
; mapped at linear = physical. tests/qemu/descriptor_guest.h holds the same numbers and what
; each entry stands for.
;
; The first CPU's GDT (protected mode; long mode where it differs):
;   0x08 flat 32-bit code (the boot's), 0x10 flat data (DS, SS), then
;   protected mode                       long mode
;   0x18 expand-down data (FS)           0x18 64-bit code (CS)
;   0x20 conforming code, DPL 2 (GS)     0x20 expand-down data (FS)
;   0x28 16-bit data, DPL 3, AVL         0x28 conforming 64-bit code, DPL 2 (GS)
;   0x30 16-bit TSS                      0x30 16-bit data, DPL 3, AVL
;   0x38 32-bit TSS (TR)                 0x38 64-bit TSS (TR), 16 bytes
;   0x40 LDT (LDTR)                      0x48 LDT (LDTR), 16 bytes
;   0x48 32-bit call gate, DPL 3         0x58 64-bit call gate, DPL 3, 16 bytes
; The loaded segments' descriptors have their accessed bit set already, so that loading
; them changes nothing; LTR marks the TSS busy. The LDT holds four segments, the second
; loaded as ES. The IDT has 16 vectors: interrupt, trap and task gates (protected mode) or
; 64-bit interrupt and trap gates, two with an IST (long mode), the others null. The TSS
; holds the ring-0 stack (and in long mode IST1 and IST2).
;
; With more than one CPU (fw_cfg's count), the first starts the second with INIT and SIPI
; before turning paging on; the second loads a GDT of its own at AP_GDT_AT, enters
; protected mode without paging (its LDTR stays null), writes AP_READY_VALUE at AP_READY_AT
; and halts. The first writes READY_TEXT at READY_AT last, then counts at COUNTER_AT and
; polls COMMAND_AT: a value SET_DPL + n (n from 0 to 3) makes n the DPL of the 16-bit data
; segment, acknowledged by writing the value to ACK_AT once the descriptor is changed.
; Other values are ignored.
;
; Physical layout:
;   0x00007C00  boot sector, then the guest; the second CPU's entry at 0x00008000
;   0x00008100  HANDLERS_AT the gates' targets, HANDLER_BYTES apart
;   0x00011000  GDT_AT      0x00012000 IDT_AT  0x00013000 LDT_AT  0x00014000 TSS_AT
;   0x00014800  TSS16_AT    (protected mode)
;   0x00018000  AP_GDT_AT   the second CPU's GDT
;   0x00100000  TABLES_AT   the page tables
;   0x00300000  COUNTER_AT  0x00300010 READY_AT  0x00300100 COMMAND_AT  0x00300104 ACK_AT
;               0x00300108 AP_READY_AT

%ifdef MODE_PROTECTED
  %assign LONG 0
%elifdef MODE_LONG
  %assign LONG 1
%else
  %error "assemble with MODE_PROTECTED or MODE_LONG"
%endif

%define SECTORS         4              ; loaded after the boot sector
%define HANDLERS_AT     0x00008100
%define HANDLER_BYTES   0x10
%define LDT_AT          0x00013000
%define TSS_AT          0x00014000
%define TSS16_AT        0x00014800
%define IST1_TOP        0x00088000
%define IST2_TOP        0x00086000
%define SET_DPL         0x10           ; the command, plus the new DPL
%define IDT_ENTRIES     16

; The gates' targets, by their number from HANDLERS_AT.
%define HANDLER(n)      (HANDLERS_AT + (n) * HANDLER_BYTES)
%define DIVIDE          HANDLER(0)
%define NMI             HANDLER(1)
%define BREAKPOINT      HANDLER(2)
%define OVERFLOW        HANDLER(3)
%define DOUBLE_FAULT    HANDLER(4)
%define PAGE_FAULT      HANDLER(5)
%define CALL_TARGET     HANDLER(6)

; Access bytes: present, DPL, segment, and the type bits.
%define ACC_P           0x80
%define DPL(n)          ((n) << 5)
%define ACC_S           0x10
%define CODE            0x08
%define CONFORMING      0x04
%define READABLE        0x02
%define EXPAND_DOWN     0x04
%define WRITABLE        0x02
%define ACCESSED        0x01
%define TYPE_TSS16      0x01
%define TYPE_LDT        0x02
%define TYPE_TASK_GATE  0x05
%define TYPE_INT16      0x06
%define TYPE_TRAP16     0x07
%define TYPE_TSS        0x09           ; 32-bit, or 64-bit in long mode
%define TYPE_CALL       0x0C
%define TYPE_INT        0x0E
%define TYPE_TRAP       0x0F
; The flags nibble: G, D/B, L, AVL.
%define FLAG_G          0x8
%define FLAG_DB         0x4
%define FLAG_L          0x2
%define FLAG_AVL        0x1

; Selectors.
%define DATA_SEL        0x10
%define LDT_DATA_SEL    0x0C           ; the LDT's second entry
%if LONG
  %define CODE_SEL        0x18
  %define EXPAND_SEL      0x20
  %define CONFORMING_SEL  0x28
  %define DATA16_SEL      0x30
  %define TSS_SEL         0x38
  %define LDT_SEL         0x48
  %define ALIAS           0xFFFF888000000000
  %define GATE_BYTES      16
  %define CR4_BITS        CR4_PAE
%else
  %define CODE_SEL        0x08
  %define EXPAND_SEL      0x18
  %define CONFORMING_SEL  0x20
  %define DATA16_SEL      0x28
  %define TSS16_SEL       0x30
  %define TSS_SEL         0x38
  %define LDT_SEL         0x40
  %define ALIAS           0xC0000000
  %define GATE_BYTES      8
  %define CR4_BITS        CR4_PSE
%endif
%define LINEAR(a)       (ALIAS + (a))

; Paging.
%define KB4             0x1000
%define MB2             0x200000
%define LARGE_PAGE      0x83           ; present, writable, a 4 MB or 2 MB page
%define TABLE           0x03           ; present, writable: an entry that points to a table
%define CR4_PSE         0x00000010
%define CR4_PAE         0x00000020
%define PML4            TABLES_AT
%define PDPT            (TABLES_AT + KB4)
%define PD              (TABLES_AT + 2 * KB4)
%define TABLE_PAGES     3
%define DIRECT_PAGES    16             ; the 32 MB of RAM in 2 MB pages

; A code or data segment, LDT or TSS descriptor of 8 bytes: base, limit (20 bits), access
; byte, flags nibble.
%macro descriptor 4
        dw (%2) & 0xFFFF
        dw (%1) & 0xFFFF
        db ((%1) >> 16) & 0xFF
        db %3
        db (((%2) >> 16) & 0x0F) | ((%4) << 4)
        db ((%1) >> 24) & 0xFF
%endmacro

; A system descriptor of long mode, 16 bytes: the same, then bits 63:32 of the base.
%macro descriptor64 4
        descriptor %1, %2, %3, %4
        dd ((%1) >> 32) & 0xFFFFFFFF
        dd 0
%endmacro

; A gate of 8 bytes: selector, offset, its byte 4 (a call gate's parameter count), access
; byte.
%macro gate 4
        dw (%2) & 0xFFFF
        dw %1
        db %3
        db %4
        dw ((%2) >> 16) & 0xFFFF
%endmacro

; A gate of long mode, 16 bytes: selector, offset, IST, access byte.
%macro gate64 4
        gate %1, %2, %3, %4
        dd ((%2) >> 32) & 0xFFFFFFFF
        dd 0
%endmacro

; Pads the image up to the physical address a.
%macro place_at 1
        times (%1) - 0x7C00 - ($ - $$) db 0
%endmacro

%include "guest_common.inc"

        boot_sector
        second_cpu_entry

; The gates' targets, which nothing calls: the guest runs with interrupts off.
%if LONG
        bits 64
  %define RETURN_FROM_INTERRUPT iretq
  %define RETURN_FAR o64 retf
%else
  %define RETURN_FROM_INTERRUPT iretd
  %define RETURN_FAR retf
%endif
%assign handler 0
%rep 6
        place_at HANDLER(handler)
        RETURN_FROM_INTERRUPT
  %assign handler handler + 1
%endrep
        place_at CALL_TARGET
        RETURN_FAR
        bits 32

        align 8
gdt:                                   ; the first CPU's
        dq 0
        descriptor 0, 0xFFFFF, ACC_P | ACC_S | CODE | READABLE | ACCESSED, FLAG_G | FLAG_DB
        descriptor 0, 0xFFFFF, ACC_P | ACC_S | WRITABLE | ACCESSED, FLAG_G | FLAG_DB
%if LONG
        descriptor 0, 0xFFFFF, ACC_P | ACC_S | CODE | READABLE | ACCESSED, FLAG_G | FLAG_L
%endif
        descriptor 0x00400000, 0x00FFF, ACC_P | ACC_S | EXPAND_DOWN | WRITABLE | ACCESSED, \
                   FLAG_DB
%if LONG
        descriptor 0, 0xFFFFF, ACC_P | DPL(2) | ACC_S | CODE | CONFORMING | READABLE | ACCESSED, \
                   FLAG_G | FLAG_L
        descriptor 0x00056000, 0x0FFFF, ACC_P | DPL(3) | ACC_S | WRITABLE, FLAG_AVL
        descriptor64 LINEAR(TSS_AT), tss_end - tss - 1, ACC_P | TYPE_TSS, 0
        descriptor64 LINEAR(LDT_AT), ldt_end - ldt - 1, ACC_P | TYPE_LDT, 0
        gate64 CODE_SEL, LINEAR(CALL_TARGET), 0, ACC_P | DPL(3) | TYPE_CALL
%else
        descriptor 0, 0xFFFFF, ACC_P | DPL(2) | ACC_S | CODE | CONFORMING | READABLE | ACCESSED, \
                   FLAG_G | FLAG_DB
        descriptor 0x00056000, 0x0FFFF, ACC_P | DPL(3) | ACC_S | WRITABLE, FLAG_AVL
        descriptor LINEAR(TSS16_AT), tss16_end - tss16 - 1, ACC_P | TYPE_TSS16, 0
        descriptor LINEAR(TSS_AT), tss_end - tss - 1, ACC_P | TYPE_TSS, 0
        descriptor LINEAR(LDT_AT), ldt_end - ldt - 1, ACC_P | TYPE_LDT, 0
        gate CODE_SEL, LINEAR(CALL_TARGET), 2, ACC_P | DPL(3) | TYPE_CALL
%endif
gdt_end:

ldt:
        descriptor 0x00500000, 0x000FF, ACC_P | ACC_S, FLAG_G | FLAG_DB
        descriptor 0, 0xFFFFF, ACC_P | ACC_S | WRITABLE | ACCESSED, FLAG_G | FLAG_DB
        descriptor 0x00007000, 0x0FFFF, ACC_P | DPL(1) | ACC_S | CODE | READABLE, 0
        descriptor 0x00400000, 0x003FF, ACC_P | DPL(3) | ACC_S | CODE, FLAG_G | FLAG_DB
ldt_end:

; The IDT's gates by vector; the vectors between are null.
%macro null_gates_to 1
        times (%1) * GATE_BYTES - ($ - idt) db 0
%endmacro
idt:
%if LONG
        gate64 CODE_SEL, LINEAR(DIVIDE), 0, ACC_P | TYPE_INT
        null_gates_to 2
        gate64 CODE_SEL, LINEAR(NMI), 1, ACC_P | TYPE_INT
        gate64 CODE_SEL, LINEAR(BREAKPOINT), 0, ACC_P | DPL(3) | TYPE_TRAP
        gate64 CODE_SEL, LINEAR(OVERFLOW), 0, ACC_P | DPL(3) | TYPE_TRAP
        null_gates_to 8
        gate64 CODE_SEL, LINEAR(DOUBLE_FAULT), 2, ACC_P | TYPE_INT
        null_gates_to 14
        gate64 CODE_SEL, LINEAR(PAGE_FAULT), 0, ACC_P | TYPE_INT
%else
        gate CODE_SEL, LINEAR(DIVIDE), 0, ACC_P | TYPE_INT
        null_gates_to 2
        gate CODE_SEL, NMI, 0, ACC_P | TYPE_INT16
        gate CODE_SEL, LINEAR(BREAKPOINT), 0, ACC_P | DPL(3) | TYPE_TRAP
        gate CODE_SEL, OVERFLOW, 0, ACC_P | DPL(3) | TYPE_TRAP16
        null_gates_to 8
        gate TSS16_SEL, 0, 0, ACC_P | TYPE_TASK_GATE
        null_gates_to 14
        gate CODE_SEL, LINEAR(PAGE_FAULT), 0, ACC_P | TYPE_INT
%endif
        null_gates_to IDT_ENTRIES
idt_end:

; The TSS: the ring-0 stack, and the I/O map base at its end (no map).
tss:
%if LONG
        dd 0
        dq LINEAR(STACK_TOP)                   ; RSP0
        times 0x24 - ($ - tss) db 0
        dq LINEAR(IST1_TOP), LINEAR(IST2_TOP)  ; IST1, IST2
        times 0x66 - ($ - tss) db 0
        dw 0x68
%else
        dd 0
        dd STACK_TOP                           ; ESP0
        dd DATA_SEL                            ; SS0
        times 0x1C - ($ - tss) db 0
        dd TABLES_AT                           ; CR3
        times 0x60 - ($ - tss) db 0
        dw LDT_SEL, 0                          ; the LDT's selector
        dw 0, 0x68                             ; the I/O map base
%endif
tss_end:

%if !LONG
tss16:                                 ; the task gate's: SP0 and SS0
        dw 0, STACK_TOP & 0xFFFF, DATA_SEL
        times 0x2C - ($ - tss16) db 0
tss16_end:
%endif

ap_gdt:                                ; the second CPU's
        dq 0
        descriptor 0, 0xFFFFF, ACC_P | ACC_S | CODE | READABLE | ACCESSED, FLAG_G | FLAG_DB
        descriptor 0, 0xFFFFF, ACC_P | ACC_S | WRITABLE | ACCESSED, FLAG_G | FLAG_DB
        descriptor COUNTER_AT, 0x00FFF, ACC_P | ACC_S | WRITABLE, FLAG_DB
        descriptor 0, 0xFFFFF, ACC_P | DPL(3) | ACC_S | CODE | READABLE, FLAG_G | FLAG_DB
ap_gdt_end:

; What is copied where before paging is on: source, destination, bytes.
copies:
        dd gdt, GDT_AT, gdt_end - gdt
        dd ldt, LDT_AT, ldt_end - ldt
        dd idt, IDT_AT, idt_end - idt
        dd tss, TSS_AT, tss_end - tss
%if !LONG
        dd tss16, TSS16_AT, tss16_end - tss16
%endif
        dd ap_gdt, AP_GDT_AT, ap_gdt_end - ap_gdt
copies_end:

gdtr:
        dw gdt_end - gdt - 1
%if LONG
        dq LINEAR(GDT_AT)
%else
        dd LINEAR(GDT_AT)
%endif
idtr:
        dw idt_end - idt - 1
%if LONG
        dq LINEAR(IDT_AT)
%else
        dd LINEAR(IDT_AT)
%endif
ap_gdtr:
        dw ap_gdt_end - ap_gdt - 1
        dd AP_GDT_AT

ready_text:    db "QUANDREL GUEST READY", 0
ready_text_end:

; The first CPU, in protected mode without paging: the tables, the second CPU, then paging.
        protected_entry
        mov dword [ACK_AT], 0
        mov dword [AP_READY_AT], 0

        mov ebx, copies
.copy:
        mov esi, [ebx]
        mov edi, [ebx + 4]
        mov ecx, [ebx + 8]
        rep movsb
        add ebx, 12
        cmp ebx, copies_end
        jb .copy

        mov edi, TABLES_AT
        mov ecx, TABLE_PAGES * KB4 / 4
        xor eax, eax
        rep stosd
%if LONG
        mov dword [PML4], PDPT | TABLE
        mov dword [PML4 + ((ALIAS >> 39) & 511) * 8], PDPT | TABLE
        mov dword [PDPT], PD | TABLE
        mov edi, PD
        mov eax, LARGE_PAGE
        mov ecx, DIRECT_PAGES
.page:
        mov [edi], eax
        add eax, MB2
        add edi, 8
        loop .page
%else
        mov dword [TABLES_AT], LARGE_PAGE
        mov dword [TABLES_AT + (ALIAS >> 22) * 4], LARGE_PAGE
%endif

        call start_second_cpu

        paging_on CR4_BITS, TABLES_AT
        jmp CODE_SEL:paged

        second_cpu_start_routine

; Paging is on: the tables at their aliases, the segments, the ready text, then the
; commands. This part runs in the mode's own code size (64-bit code in long mode).
%if LONG
        bits 64
%endif
paged:
        lgdt [gdtr]
        lidt [idtr]
        mov ax, LDT_SEL
        lldt ax
        mov ax, TSS_SEL
        ltr ax
        mov ax, DATA_SEL
        mov ds, ax
        mov ss, ax
        mov ax, LDT_DATA_SEL
        mov es, ax
        mov ax, EXPAND_SEL
        mov fs, ax
        mov ax, CONFORMING_SEL
        mov gs, ax
        ready_then_poll
        mov ecx, eax
        and ecx, ~3
        cmp ecx, SET_DPL
        jne poll
        mov ecx, eax
        and ecx, 3
        shl ecx, 5
        mov dl, [GDT_AT + DATA16_SEL + 5]
        and dl, 0x9F
        or dl, cl
        mov [GDT_AT + DATA16_SEL + 5], dl
        mov [ACK_AT], eax
        jmp poll

        times 512 * (1 + SECTORS) - ($ - $$) db 0
