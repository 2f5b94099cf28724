# Warnings for the project's own code; errors, so none slips in. Dependencies are not affected.
add_library(klov_warnings INTERFACE)
target_compile_options(klov_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align -Wunused
    -Woverloaded-virtual -Wdouble-promotion -Wformat=2 -Werror
    # g++ 12 reports -Wrestrict inside libstdc++'s own string concatenation at -O3, where no
    # buffers overlap (fixed in g++ 13).
    $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-restrict>)
