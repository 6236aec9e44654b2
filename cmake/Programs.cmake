# A daemon of the card: the executable `name` built from SOURCES and linked with LIBRARIES (its
# core library, which the tests link too, first), warned like the rest of our code and installed
# in sbin. A daemon parses and serialises its settings messages only: the lite protobuf runtime
# is enough (PROTOBUF_RUNTIME, cmake/LinkChoices.cmake).
function(powercard_daemon name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBRARIES")
    if(arg_UNPARSED_ARGUMENTS OR NOT arg_SOURCES)
        message(FATAL_ERROR "powercard_daemon(${name}): SOURCES ... [LIBRARIES ...] expected, "
                            "got ${ARGN}")
    endif()
    add_executable(${name} ${arg_SOURCES})
    target_link_libraries(${name} PRIVATE ${arg_LIBRARIES})
    set_target_properties(${name} PROPERTIES PROTOBUF_RUNTIME lite)
    powercard_warnings(${name})
    install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR})
endfunction()

# A test (or a benchmark) `target` that starts the built PROGRAMS (cdsctl, the daemons): each
# program's path as the definition <PROGRAM>_PATH (its name in upper case, as CDSCTL_PATH), and
# the programs built before it, so that it never starts a stale one.
function(powercard_starts_programs target)
    if(NOT ARGN)
        message(FATAL_ERROR "powercard_starts_programs(${target}): no program named")
    endif()
    foreach(program IN LISTS ARGN)
        string(TOUPPER ${program} definition)
        target_compile_definitions(${target} PRIVATE ${definition}_PATH="$<TARGET_FILE:${program}>")
    endforeach()
    add_dependencies(${target} ${ARGN})
endfunction()
