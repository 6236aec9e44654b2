# Tests of the by-card alarms: decisions and date arithmetic without a store, settings objects and
# tasks against a temporary store, and the built daemon end to end.
add_executable(alarms_tests
    ${CMAKE_CURRENT_LIST_DIR}/AlarmStoreFixture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AlarmDecisionTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ReplacementDateTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ThresholdConfigTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ThresholdTaskTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LcmConfigTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LcmTaskTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CardAlarmdEndToEndTest.cpp)
target_link_libraries(alarms_tests PRIVATE cardalarmd_core testsupport SQLite::SQLite3
                                           GTest::gtest_main)
target_compile_definitions(alarms_tests PRIVATE CARDALARMD_PATH="$<TARGET_FILE:cardalarmd>"
                                               CDSCTL_PATH="$<TARGET_FILE:cdsctl>")
add_dependencies(alarms_tests cardalarmd cdsctl)
powercard_warnings(alarms_tests)
gtest_discover_tests(alarms_tests DISCOVERY_MODE PRE_TEST)
