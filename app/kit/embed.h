#pragma once
// Files carried in the program's read-only data, pulled in by the assembler
// so that the build needs no generated source for them. KESTRANE_EMBED_FILE
// ("sym", "/path/file") defines the C symbols sym (the first byte) and
// sym_end (one past the last); declare them extern "C" as const uint8_t[].

#define KESTRANE_EMBED_FILE(symbol, path)                                      \
    asm(".pushsection .rodata\n"                                              \
        ".balign 16\n"                                                        \
        ".global " symbol "\n"                                                \
        symbol ":\n"                                                          \
        ".incbin \"" path "\"\n"                                              \
        ".global " symbol "_end\n"                                            \
        symbol "_end:\n"                                                      \
        ".popsection\n")
