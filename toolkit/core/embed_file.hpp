#pragma once
// Embeds a file in the binary's read-only data at build time (the assembler's
// .incbin): TRELLIS_EMBED_FILE(sym, "path") defines sym_begin and sym_end, declared
//   extern "C" const unsigned char sym_begin[], sym_end[];
// with a zero byte after the end. The path is a string literal (from the build,
// which should list the file as a dependency of the source that embeds it).

// clang-format off
#define TRELLIS_EMBED_FILE(sym, path)                        \
  __asm__(".pushsection .rodata." #sym ",\"a\",@progbits\n" \
          ".global " #sym "_begin\n"                         \
          ".hidden " #sym "_begin\n"                         \
          ".type " #sym "_begin, @object\n"                  \
          ".balign 16\n"                                     \
          #sym "_begin:\n"                                   \
          ".incbin \"" path "\"\n"                           \
          ".global " #sym "_end\n"                           \
          ".hidden " #sym "_end\n"                           \
          #sym "_end:\n"                                     \
          ".byte 0\n"                                        \
          ".popsection\n")
// clang-format on
