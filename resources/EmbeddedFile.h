#pragma once

/** Includes a file's bytes in the module's read-only data, byte for byte, through the
    assembler's .incbin: a hidden symbol `symbol` at its first byte, aligned to `alignment`
    bytes, `symbol_end` just past its last byte, and `symbolSize` (a 32-bit int) holding its
    length. All three are constant data resolved by the linker: nothing runs to make them. Use at
    namespace scope; `path` is a string literal. */
#define KLOV_EMBED_FILE(symbol, path, alignment)                                                                       \
    asm(".pushsection .rodata." #symbol ",\"a\",@progbits\n"                                                           \
        ".balign " #alignment "\n"                                                                                     \
        ".globl " #symbol "\n"                                                                                         \
        ".hidden " #symbol "\n" #symbol ":\n"                                                                          \
        ".incbin \"" path "\"\n"                                                                                       \
        ".globl " #symbol "_end\n"                                                                                     \
        ".hidden " #symbol "_end\n" #symbol "_end:\n"                                                                  \
        ".balign 4\n"                                                                                                  \
        ".globl " #symbol "Size\n"                                                                                     \
        ".hidden " #symbol "Size\n" #symbol "Size:\n"                                                                  \
        ".long " #symbol "_end - " #symbol "\n"                                                                        \
        ".popsection\n");
