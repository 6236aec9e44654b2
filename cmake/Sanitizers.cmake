# POWERCARD_SANITIZE=address,undefined or thread instruments every target of the tree.
if(POWERCARD_SANITIZE)
    add_compile_options(-fsanitize=${POWERCARD_SANITIZE} -fno-omit-frame-pointer -g)
    add_link_options(-fsanitize=${POWERCARD_SANITIZE})
    if(POWERCARD_SANITIZE MATCHES "undefined")
        add_compile_options(-fno-sanitize-recover=undefined)
    endif()
endif()

# The fuzzers' coverage guidance reaches into every library they drive, not only their own file:
# without it libFuzzer mutates blind and rarely finds the inputs that matter.
if(POWERCARD_FUZZ)
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()
