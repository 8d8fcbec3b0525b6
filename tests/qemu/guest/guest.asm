; A small guest for the QEMU tests: boots from the first disk, leaves known texts at known
; physical addresses below and above 1 MB and on the colour text screen, loads a GDT and an
; IDT of its own, turns paging on with both tables at linear addresses that differ from
; their physical ones, and then counts forever.
;
; Physical layout (the tests read these addresses):
;   0x00060000  LOW_TEXT        text below 1 MB
;   0x00200000  HIGH_TEXT       text above 1 MB
;   0x00300000  counter         32 bits, incremented forever
;   0x00300010  READY_TEXT      written last, just before counting starts
;   0x00011000  GDT             seen by the processor at linear 0xC0001000
;   0x00012000  IDT             seen by the processor at linear 0xC0002000
;   0x000B8000  screen          SCREEN_TEXT on the first row, a spinner at row 1 column 0
; Built with -DUNMAPPED_IDT, the IDT register holds a linear base that no page maps.

%define TABLES_PHYS   0x00010000     ; 16 pages mapped a second time at TABLES_LINEAR
%define TABLES_LINEAR 0xC0000000
%define GDT_PHYS      0x00011000
%define IDT_PHYS      0x00012000
%define PAGE_DIR      0x00013000
%define PAGE_TABLE_0  0x00014000     ; identity map of the first 4 MB
%define PAGE_TABLE_C  0x00015000     ; TABLES_LINEAR -> TABLES_PHYS
%define LOW_TEXT_AT   0x00060000
%define HIGH_TEXT_AT  0x00200000
%define SCREEN_AT     0x000B8000
%define IDT_ENTRIES   64
%ifdef UNMAPPED_IDT
%define IDT_LINEAR    0xD0000000
%else
%define IDT_LINEAR    (TABLES_LINEAR + (IDT_PHYS - TABLES_PHYS))
%endif
%define GDT_LINEAR    (TABLES_LINEAR + (GDT_PHYS - TABLES_PHYS))
%define SECTORS       3              ; loaded after the boot sector

%include "guest_common.inc"

        boot_sector

        protected_entry

        mov esi, low_text            ; known texts below and above 1 MB
        mov edi, LOW_TEXT_AT
        call copy_text
        mov esi, high_text
        mov edi, HIGH_TEXT_AT
        call copy_text

        mov esi, screen_text         ; the first row of the screen, white on blue
        mov edi, SCREEN_AT
        mov ah, 0x1F
.screen:
        lodsb
        test al, al
        jz .screen_done
        stosw
        jmp .screen
.screen_done:

        mov esi, gdt                 ; the GDT of the running guest, at its own page
        mov edi, GDT_PHYS
        mov ecx, gdt_end - gdt
        rep movsb

        mov edi, IDT_PHYS            ; interrupt gates, all to one handler
        mov ecx, IDT_ENTRIES
.idt:
        mov eax, ignore_interrupt
        mov [edi], ax
        mov word [edi + 2], 0x08
        mov word [edi + 4], 0x8E00
        shr eax, 16
        mov [edi + 6], ax
        add edi, 8
        loop .idt

        mov edi, PAGE_DIR            ; page directory and the two page tables
        xor eax, eax
        mov ecx, 3 * 1024
        rep stosd
        mov dword [PAGE_DIR], PAGE_TABLE_0 | 3
        mov dword [PAGE_DIR + (TABLES_LINEAR >> 22) * 4], PAGE_TABLE_C | 3
        mov edi, PAGE_TABLE_0
        mov eax, 3
        mov ecx, 1024
.identity:
        stosd
        add eax, 0x1000
        loop .identity
        mov edi, PAGE_TABLE_C
        mov eax, TABLES_PHYS | 3
        mov ecx, 16
.tables:
        stosd
        add eax, 0x1000
        loop .tables

        mov eax, PAGE_DIR
        mov cr3, eax
        mov eax, cr0
        or eax, 0x80000000
        mov cr0, eax
        jmp .paged
.paged:
        lgdt [gdtr]
        lidt [idtr]
        jmp 0x08:.reloaded
.reloaded:
        mov ax, 0x10
        mov ds, ax
        mov es, ax
        mov ss, ax

        mov esi, ready_text          ; last: the mark that the guest is counting
        mov edi, READY_AT
        call copy_text

count:
        inc dword [COUNTER_AT]
        test dword [COUNTER_AT], 0xFFFFF
        jnz count
        inc byte [SCREEN_AT + 160]   ; a spinner on the screen, every 2^20 counts
        mov byte [SCREEN_AT + 161], 0x4E
        jmp count

ignore_interrupt:
        iret

        copy_text_routine

        align 8
gdt:
        dq 0
        dq 0x00CF9A000000FFFF        ; 0x08 code, flat 4 GB
        dq 0x00CF92000000FFFF        ; 0x10 data, flat 4 GB
        dq 0x00009A000000FFFF        ; 0x18 16-bit code, 64 KB
gdt_end:

gdtr:
        dw gdt_end - gdt - 1
        dd GDT_LINEAR
idtr:
        dw IDT_ENTRIES * 8 - 1
        dd IDT_LINEAR

low_text:    db "QUANDREL GUEST: TEXT BELOW 1 MB", 0
high_text:   db "QUANDREL GUEST: TEXT ABOVE 1 MB", 0
screen_text: db "QUANDREL GUEST SCREEN", 0
ready_text:  db "QUANDREL GUEST READY", 0

        times 512 * (1 + SECTORS) - ($ - $$) db 0
