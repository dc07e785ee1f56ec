# Warnings for the project's own targets (call sealdoc_warnings(target)).
function(sealdoc_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
        -Wno-sign-conversion -Wnon-virtual-dtor -Woverloaded-virtual -Wimplicit-fallthrough)
    if(SEALDOC_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()
