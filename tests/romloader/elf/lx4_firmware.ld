/* Memory map of the tiny LX4 firmware: reset vector, code, constants, data. */
ENTRY(reset_vector)

PHDRS {
    vectors PT_LOAD;
    code PT_LOAD;
    consts PT_LOAD;
    data PT_LOAD;
}

SECTIONS {
    .ResetVector.text 0x60000000 : { KEEP(*(.ResetVector.text)) } :vectors
    .text 0x60001000 : { *(.literal .literal.* .text .text.*) } :code
    .rodata 0x3FFE8000 : { *(.rodata .rodata.*) } :consts
    .data 0x3FFF0000 : { *(.data .data.*) } :data
    .bss (NOLOAD) : { *(.bss .bss.* COMMON) } :data
}
