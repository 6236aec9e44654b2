# Libraries whose form each program chooses through properties of its own, read where the program
# is linked (so that a choice reaches through the static libraries between them):
#   PROTOBUF_RUNTIME lite      the lite protobuf runtime (a program that only parses and
#                              serialises lite messages); otherwise the full one, which holds it
#   POWERCARD_LINK_ARCHIVES ON protobuf and SQLite linked in from their static archives (a program
#                              started again and again, whose start would otherwise be spent
#                              binding their symbols); without the archives, as every program
# powercard::protobuf and powercard::sqlite stand for them in target_link_libraries.

find_library(POWERCARD_PROTOBUF_ARCHIVE NAMES libprotobuf.a)
find_library(POWERCARD_SQLITE_ARCHIVE NAMES libsqlite3.a)

set(_archives $<BOOL:$<TARGET_PROPERTY:POWERCARD_LINK_ARCHIVES>>)
if(POWERCARD_PROTOBUF_ARCHIVE)
    set(_protobuf_full
        $<IF:${_archives},$<LINK_ONLY:${POWERCARD_PROTOBUF_ARCHIVE}>,protobuf::libprotobuf>)
else()
    set(_protobuf_full protobuf::libprotobuf)
endif()
add_library(powercard_protobuf INTERFACE)
add_library(powercard::protobuf ALIAS powercard_protobuf)
target_include_directories(powercard_protobuf SYSTEM INTERFACE ${Protobuf_INCLUDE_DIRS})
target_link_libraries(powercard_protobuf INTERFACE
    "$<IF:$<STREQUAL:$<TARGET_PROPERTY:PROTOBUF_RUNTIME>,lite>,protobuf::libprotobuf-lite,${_protobuf_full}>"
    Threads::Threads)

add_library(powercard_sqlite INTERFACE)
add_library(powercard::sqlite ALIAS powercard_sqlite)
target_include_directories(powercard_sqlite SYSTEM INTERFACE ${SQLite3_INCLUDE_DIRS})
if(POWERCARD_SQLITE_ARCHIVE)
    target_link_libraries(powercard_sqlite INTERFACE
        "$<IF:${_archives},$<LINK_ONLY:${POWERCARD_SQLITE_ARCHIVE}>;m;${CMAKE_DL_LIBS},SQLite::SQLite3>"
        Threads::Threads)
else()
    target_link_libraries(powercard_sqlite INTERFACE SQLite::SQLite3 Threads::Threads)
endif()
