; The paging guests of the QEMU tests: one image for each paging mode, chosen by the symbol
; it is assembled with (nasm -DMODE_...):
;   MODE_PAGING32_4KB  32-bit paging, the marker in a 4 KB page
;   MODE_PAGING32_4MB  32-bit paging with PSE, the marker in a 4 MB page
;   MODE_PAE_4KB       PAE paging, the marker in a 4 KB page
;   MODE_PAE_2MB       PAE paging, the marker in a 2 MB page
;   MODE_LONG_4KB      long mode with four levels, the marker in a 4 KB page
;   MODE_LONG_2MB      long mode with four levels, the marker in a 2 MB page
;   MODE_LONG_1GB      long mode with four levels, the marker in a 1 GB page (the processor
;                      needs pdpe1gb, and the machine 1088 MB of RAM for the second frame)
;   MODE_LONG5_4KB     long mode with five levels (the processor needs la57), 4 KB pages
;
; What every mode maps (tests/qemu/paging_guest.h holds the same numbers):
;   - the first 4 MB at linear = physical in 4 KB pages: the guest's code, stack and tables;
;   - in the 32-bit modes the same 4 MB again at 0xC0000000, in the marker's page size; in
;     long mode the RAM at 0xFFFF888000000000 in 2 MB pages (1 GB pages in the 1 GB mode),
;     as a kernel's direct map; the GDT and the IDT are seen there;
;   - the marker page at MARKER_LINEAR (0xC1000000, or 0xFFFFFFFF81000000 in long mode),
;     whose first bytes are MARKER_TEXT at physical MARKER_AT; the page after it is not
;     present;
;   - a pair of 4 KB pages at PAIR_LINEAR (0xC2000000, or 0xFFFFC90000000000 in long mode)
;     on the distant frames PAIR_FIRST and PAIR_SECOND, lower, with NEEDLE_TEXT across the
;     pair's boundary (kept in the image in another form, so that only the pair holds it).
; Then the first CPU counts at COUNTER_AT and polls COMMAND_AT: a new value REMAP maps the
; marker's linear page to the frame whose first bytes are REMAPPED_TEXT at REMAPPED_AT,
; RESTORE maps it back and UNMAP leaves it not present; each is followed by invlpg of the
; marker and acknowledged by writing the value to ACK_AT. Other values are ignored.
; With more than one CPU (fw_cfg's count), the first starts the second with INIT and SIPI
; before turning paging on; the second loads a GDT of its own at AP_GDT_AT, enters protected
; mode without paging, writes AP_READY_VALUE to AP_READY_AT and halts. The first writes
; READY_TEXT at READY_AT last, once its paging is on and the second CPU has reported.
;
; Physical layout:
;   0x00007C00  boot sector, then the guest; the second CPU's entry at 0x00008000
;   0x00011000  GDT_AT      the first CPU's GDT    0x00012000  IDT_AT  its IDT
;   0x00018000  AP_GDT_AT   the second CPU's GDT
;   0x00100000  TABLES_AT   the page tables, TABLE_PAGES pages
;   0x00300000  COUNTER_AT  0x00300010 READY_AT  0x00300100 COMMAND_AT  0x00300104 ACK_AT
;               0x00300108 AP_READY_AT
;   0x00600000  PAIR_SECOND 0x01000000 MARKER_AT  0x01400000 REMAPPED_AT (0x41000000 in
;               the 1 GB mode)  0x01800000 PAIR_FIRST

%define SECTORS         5              ; loaded after the boot sector
%define TABLE_PAGES     16
%define PAIR_SECOND     0x00600000
%define MARKER_AT       0x01000000
%define PAIR_FIRST      0x01800000
%define IDENTITY_PAGES  1024           ; the first 4 MB
%define IDT_ENTRIES     32
%define REMAP           1              ; the commands, as COMMAND_AT takes them
%define RESTORE         2
%define UNMAP           3
%define COMMANDS        3

%define KB4             0x1000
%define MB2             0x200000
%define MB4             0x400000
%define GB1             0x40000000

; Entry flags.
%define P               0x001
%define RW              0x002
%define US              0x004
%define PS              0x080
%define G               0x100
%define TABLE           (P | RW)       ; an entry that points to a table
%define USER            (P | RW | US)

; CR4's paging bits (those of CR0 and EFER: guest_common.inc).
%define CR4_PSE         0x00000010
%define CR4_PAE         0x00000020
%define CR4_PGE         0x00000080
%define CR4_LA57        0x00001000

%ifdef MODE_PAGING32_4KB
  %assign LEVELS 2
  %assign PAGE KB4
%elifdef MODE_PAGING32_4MB
  %assign LEVELS 2
  %assign PAGE MB4
%elifdef MODE_PAE_4KB
  %assign LEVELS 3
  %assign PAGE KB4
%elifdef MODE_PAE_2MB
  %assign LEVELS 3
  %assign PAGE MB2
%elifdef MODE_LONG_4KB
  %assign LEVELS 4
  %assign PAGE KB4
%elifdef MODE_LONG_2MB
  %assign LEVELS 4
  %assign PAGE MB2
%elifdef MODE_LONG_1GB
  %assign LEVELS 4
  %assign PAGE GB1
%elifdef MODE_LONG5_4KB
  %assign LEVELS 5
  %assign PAGE KB4
%else
  %error "assemble with one of the MODE_ symbols"
%endif

%assign LONG (LEVELS >= 4)
%if LEVELS == 2
  %assign ENTRY_BYTES 4
%else
  %assign ENTRY_BYTES 8
%endif
%if PAGE == KB4
  %define LEAF (P | RW | G)
%else
  %define LEAF (P | RW | PS | G)
%endif

; The linear layout, and the frame of the marker's page before and after REMAP.
%if LONG
  %define LOW_ALIAS       0xFFFF888000000000  ; the direct map of the RAM
  %define MARKER_LINEAR   0xFFFFFFFF81000000
  %define PAIR_LINEAR     0xFFFFC90000000000
  %define CODE_SELECTOR   0x18
  %define GATE_BYTES      16
%else
  %define LOW_ALIAS       0xC0000000          ; the first 4 MB again
  %define MARKER_LINEAR   0xC1000000
  %define PAIR_LINEAR     0xC2000000
  %define CODE_SELECTOR   0x08
  %define GATE_BYTES      8
%endif
%define MARKER_FRAME    (MARKER_AT - (MARKER_LINEAR & (PAGE - 1)))
%if PAGE == GB1
  %define REMAPPED_FRAME  0x40000000
  %define DIRECT_MAP      (2 * GB1)           ; the 1088 MB of RAM, in 1 GB pages
%else
  %define REMAPPED_FRAME  0x01400000
  %define DIRECT_MAP      (32 * 0x100000)     ; the 32 MB of RAM, in 2 MB pages
%endif
%define REMAPPED_AT     (REMAPPED_FRAME + (MARKER_LINEAR & (PAGE - 1)))
%define GDT_LINEAR      (LOW_ALIAS + GDT_AT)
%define IDT_LINEAR      (LOW_ALIAS + IDT_AT)

; A table's page, and the index of a linear address in a table of each level.
%define TABLE_PAGE(n)   (TABLES_AT + (n) * KB4)
%define PDE32(a)        ((a) >> 22)
%define PTE32(a)        (((a) >> 12) & 1023)
%define L5(a)           (((a) >> 48) & 511)
%define L4(a)           (((a) >> 39) & 511)
%define L3(a)           (((a) >> 30) & 511)
%define L2(a)           (((a) >> 21) & 511)
%define L1(a)           (((a) >> 12) & 511)

%include "guest_common.inc"

        boot_sector

        second_cpu_entry

; The page tables: each record writes count entries from a table's index on, the first
; with value and each next one step above the one before.
%define RECORD_BYTES 24
%macro entries 5                     ; table, index, count, value, step
        dd (%1) + (%2) * ENTRY_BYTES, %3, %5, 0
        dq %4
%endmacro

        align 8
table_entries:
%if LEVELS == 2
  %define PD            TABLE_PAGE(0)
  %define PT_IDENTITY   TABLE_PAGE(1)
  %define PT_MARKER     TABLE_PAGE(2)
  %define PT_PAIR       TABLE_PAGE(3)
  %define CR4_BITS      (CR4_PGE | (PAGE == MB4) * CR4_PSE)
        entries PD, 0, 1, PT_IDENTITY | TABLE, 0
        entries PD, PDE32(PAIR_LINEAR), 1, PT_PAIR | USER, 0
  %if PAGE == KB4
        entries PD, PDE32(LOW_ALIAS), 1, PT_IDENTITY | TABLE, 0
        entries PD, PDE32(MARKER_LINEAR), 1, PT_MARKER | TABLE, 0
    %define MARKER_ENTRY_AT (PT_MARKER + PTE32(MARKER_LINEAR) * ENTRY_BYTES)
  %else
        entries PD, PDE32(LOW_ALIAS), 1, LEAF, 0
    %define MARKER_ENTRY_AT (PD + PDE32(MARKER_LINEAR) * ENTRY_BYTES)
  %endif
  %define PAIR_ENTRY_AT (PT_PAIR + PTE32(PAIR_LINEAR) * ENTRY_BYTES)
%elif LEVELS == 3
  %define PDPT          TABLE_PAGE(0)
  %define PD_LOW        TABLE_PAGE(1)
  %define PD_HIGH       TABLE_PAGE(2)
  %define PT_IDENTITY   TABLE_PAGE(3)    ; and page 4
  %define PT_MARKER     TABLE_PAGE(5)
  %define PT_PAIR       TABLE_PAGE(6)
  %define CR4_BITS      (CR4_PAE | CR4_PGE)
        entries PDPT, 0, 1, PD_LOW | P, 0      ; a PAE pointer entry has no RW
        entries PDPT, L3(LOW_ALIAS), 1, PD_HIGH | P, 0
        entries PD_LOW, 0, 2, PT_IDENTITY | TABLE, KB4
        entries PD_HIGH, L2(PAIR_LINEAR), 1, PT_PAIR | USER, 0
  %if PAGE == KB4
        entries PD_HIGH, L2(LOW_ALIAS), 2, PT_IDENTITY | TABLE, KB4
        entries PD_HIGH, L2(MARKER_LINEAR), 1, PT_MARKER | TABLE, 0
    %define MARKER_ENTRY_AT (PT_MARKER + L1(MARKER_LINEAR) * ENTRY_BYTES)
  %else
        entries PD_HIGH, L2(LOW_ALIAS), 2, LEAF, MB2
    %define MARKER_ENTRY_AT (PD_HIGH + L2(MARKER_LINEAR) * ENTRY_BYTES)
  %endif
  %define PAIR_ENTRY_AT (PT_PAIR + L1(PAIR_LINEAR) * ENTRY_BYTES)
%else
  %define PDPT_IDENTITY TABLE_PAGE(1)
  %define PD_IDENTITY   TABLE_PAGE(2)
  %define PT_IDENTITY   TABLE_PAGE(3)    ; and page 4
  %define PDPT_DIRECT   TABLE_PAGE(5)
  %define PD_DIRECT     TABLE_PAGE(6)
  %define PDPT_KERNEL   TABLE_PAGE(7)
  %define PD_KERNEL     TABLE_PAGE(8)
  %define PT_KERNEL     TABLE_PAGE(9)
  %define PDPT_VMALLOC  TABLE_PAGE(10)
  %define PD_VMALLOC    TABLE_PAGE(11)
  %define PT_PAIR       TABLE_PAGE(12)
  %if LEVELS == 5
    %define PML5        TABLE_PAGE(0)
    %define PML4_LOW    TABLE_PAGE(13)   ; the low half's PML4
    %define PML4        TABLE_PAGE(14)   ; the high half's
    %define CR4_BITS    (CR4_PAE | CR4_PGE | CR4_LA57)
        entries PML5, 0, 1, PML4_LOW | TABLE, 0
        entries PML5, L5(MARKER_LINEAR), 1, PML4 | TABLE, 0
        entries PML4_LOW, 0, 1, PDPT_IDENTITY | TABLE, 0
  %else
    %define PML4        TABLE_PAGE(0)
    %define CR4_BITS    (CR4_PAE | CR4_PGE)
        entries PML4, 0, 1, PDPT_IDENTITY | TABLE, 0
  %endif
        entries PDPT_IDENTITY, 0, 1, PD_IDENTITY | TABLE, 0
        entries PD_IDENTITY, 0, 2, PT_IDENTITY | TABLE, KB4
        entries PML4, L4(LOW_ALIAS), 1, PDPT_DIRECT | TABLE, 0
  %if PAGE == GB1
        entries PDPT_DIRECT, 0, DIRECT_MAP / GB1, P | RW | PS | G, GB1
  %else
        entries PDPT_DIRECT, 0, 1, PD_DIRECT | TABLE, 0
        entries PD_DIRECT, 0, DIRECT_MAP / MB2, P | RW | PS | G, MB2
  %endif
        entries PML4, L4(MARKER_LINEAR), 1, PDPT_KERNEL | TABLE, 0
  %if PAGE == GB1
    %define MARKER_ENTRY_AT (PDPT_KERNEL + L3(MARKER_LINEAR) * ENTRY_BYTES)
  %else
        entries PDPT_KERNEL, L3(MARKER_LINEAR), 1, PD_KERNEL | TABLE, 0
    %if PAGE == MB2
      %define MARKER_ENTRY_AT (PD_KERNEL + L2(MARKER_LINEAR) * ENTRY_BYTES)
    %else
        entries PD_KERNEL, L2(MARKER_LINEAR), 1, PT_KERNEL | TABLE, 0
      %define MARKER_ENTRY_AT (PT_KERNEL + L1(MARKER_LINEAR) * ENTRY_BYTES)
    %endif
  %endif
        entries PML4, L4(PAIR_LINEAR), 1, PDPT_VMALLOC | USER, 0
        entries PDPT_VMALLOC, L3(PAIR_LINEAR), 1, PD_VMALLOC | USER, 0
        entries PD_VMALLOC, L2(PAIR_LINEAR), 1, PT_PAIR | USER, 0
  %define PAIR_ENTRY_AT (PT_PAIR + L1(PAIR_LINEAR) * ENTRY_BYTES)
%endif
        entries PT_IDENTITY, 0, IDENTITY_PAGES, TABLE, KB4
        entries MARKER_ENTRY_AT, 0, 1, MARKER_FRAME | LEAF, 0
        entries PAIR_ENTRY_AT, 0, 1, PAIR_FIRST | USER, 0
        entries PAIR_ENTRY_AT, 1, 1, PAIR_SECOND | USER, 0
table_entries_end:

; The marker's entry for each command, REMAP first.
marker_entries:
        dq REMAPPED_FRAME | LEAF, MARKER_FRAME | LEAF, 0

        align 8
gdt:                                 ; the first CPU's
        dq 0
        dq 0x00CF9A000000FFFF        ; 0x08 code, flat 4 GB
        dq 0x00CF92000000FFFF        ; 0x10 data, flat 4 GB
        dq 0x00AF9A000000FFFF        ; 0x18 64-bit code
gdt_end:

ap_gdt:                              ; the second CPU's
        dq 0
        dq 0x00CF9A000000FFFF        ; 0x08 code, flat 4 GB
        dq 0x00CF92000000FFFF        ; 0x10 data, flat 4 GB
        dq 0x0040923000000FFF        ; 0x18 data, 4 KB at 0x00300000
        dq 0x00CFF2000000FFFF        ; 0x20 data, flat 4 GB, ring 3
ap_gdt_end:

gdtr:
        dw gdt_end - gdt - 1
%if LONG
        dq GDT_LINEAR
%else
        dd GDT_LINEAR
%endif
idtr:
        dw IDT_ENTRIES * GATE_BYTES - 1
%if LONG
        dq IDT_LINEAR
%else
        dd IDT_LINEAR
%endif
ap_gdtr:
        dw ap_gdt_end - ap_gdt - 1
        dd AP_GDT_AT

marker_text:   db "QUANDREL MARKER PAGE", 0
remapped_text: db "QUANDREL REMAPPED PAGE", 0
ready_text:    db "QUANDREL GUEST READY", 0
ready_text_end:

; The needle, each byte with its top bit flipped.
%define NEEDLE_TEXT "QUANDREL NEEDLE ACROSS TWO PAGES"
%define NEEDLE_KEY 0x80
%strlen NEEDLE_BYTES NEEDLE_TEXT
%assign NEEDLE_HALF NEEDLE_BYTES / 2
needle:
%assign i 1
%rep NEEDLE_BYTES
  %substr c NEEDLE_TEXT i
        db c ^ NEEDLE_KEY
  %assign i i + 1
%endrep

; The first CPU, in protected mode without paging: the tables and texts, the second CPU,
; then paging.
        protected_entry
        mov dword [ACK_AT], 0
        mov dword [AP_READY_AT], 0

        mov esi, gdt
        mov edi, GDT_AT
        mov ecx, gdt_end - gdt
        rep movsb
        mov esi, ap_gdt
        mov edi, AP_GDT_AT
        mov ecx, ap_gdt_end - ap_gdt
        rep movsb
        call fill_idt

        mov esi, marker_text
        mov edi, MARKER_AT
        call copy_text
        mov esi, remapped_text
        mov edi, REMAPPED_AT
        call copy_text
        mov esi, needle
        mov edi, PAIR_FIRST + KB4 - NEEDLE_HALF
        call copy_needle_half
        mov edi, PAIR_SECOND
        call copy_needle_half

        call build_tables
        call start_second_cpu

        paging_on CR4_BITS, TABLE_PAGE(0)
%if LONG
        jmp CODE_SELECTOR:paged
%else
        jmp paged
%endif

; Fills the IDT with interrupt gates, all to ignore_interrupt.
fill_idt:
        mov edi, IDT_AT
        mov ecx, KB4 / 4
        xor eax, eax
        rep stosd
        mov edi, IDT_AT
        mov ecx, IDT_ENTRIES
.gate:
        mov eax, ignore_interrupt
        mov [edi], ax
        mov word [edi + 2], CODE_SELECTOR
        mov word [edi + 4], 0x8E00
        shr eax, 16
        mov [edi + 6], ax
        add edi, GATE_BYTES
        loop .gate
        ret

        copy_text_routine

; Writes the next NEEDLE_HALF bytes of the needle at esi to edi, as they are meant.
copy_needle_half:
        mov ecx, NEEDLE_HALF
.byte:
        lodsb
        xor al, NEEDLE_KEY
        stosb
        loop .byte
        ret

; Clears the tables' pages and writes the entries that table_entries lists.
build_tables:
        mov edi, TABLES_AT
        mov ecx, TABLE_PAGES * KB4 / 4
        xor eax, eax
        rep stosd
        mov esi, table_entries
.record:
        cmp esi, table_entries_end
        jae .done
        mov edi, [esi]
        mov ecx, [esi + 4]
        mov eax, [esi + 16]
        mov edx, [esi + 20]
.entry:
        mov [edi], eax
%if ENTRY_BYTES == 8
        mov [edi + 4], edx
%endif
        add edi, ENTRY_BYTES
        add eax, [esi + 8]
        adc edx, 0
        loop .entry
        add esi, RECORD_BYTES
        jmp .record
.done:
        ret

        second_cpu_start_routine

; Paging is on: the tables at their linear addresses, the ready text, then the commands.
; This part runs in the mode's own code size (64-bit code in long mode).
%if LONG
        bits 64
%endif
paged:
        lgdt [gdtr]
        lidt [idtr]
        mov ax, 0x10
        mov ds, ax
        mov es, ax
        mov ss, ax
        ready_then_poll
        lea ecx, [eax - 1]
        cmp ecx, COMMANDS
        jae poll
        mov edx, [marker_entries + ecx * 8]
        mov [MARKER_ENTRY_AT], edx
%if ENTRY_BYTES == 8
        mov edx, [marker_entries + ecx * 8 + 4]
        mov [MARKER_ENTRY_AT + 4], edx
%endif
%if LONG
        mov rcx, MARKER_LINEAR
        invlpg [rcx]
%else
        invlpg [MARKER_LINEAR]
%endif
        mov [ACK_AT], eax
        jmp poll

ignore_interrupt:
%if LONG
        iretq
%else
        iret
%endif

        times 512 * (1 + SECTORS) - ($ - $$) db 0
