# Our own code is built with these warnings; generated and third-party code is exempt. They are
# errors only where our CI and developers build (POWERCARD_WERROR, on in scripts/test): a user's
# or a package's newer compiler must not fail the build over a new warning.
function(powercard_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                             -Wno-sign-conversion)
    if(POWERCARD_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()
