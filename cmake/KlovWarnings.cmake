# Warnings for the project's own code; errors, so none slips in. Dependencies are not affected.
add_library(klov_warnings INTERFACE)
target_compile_options(klov_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align -Wunused
    -Woverloaded-virtual -Wdouble-promotion -Wformat=2 -Werror)
