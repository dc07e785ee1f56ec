# sealdoc_qt_test(NAME SOURCE LIBRARIES...): one QtTest program, run by CTest on the offscreen
# platform, so it needs no display, and with no session bus.
function(sealdoc_qt_test name source)
    add_executable(${name} ${source})
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name} PRIVATE ${ARGN} Qt6::Test)
    target_compile_definitions(${name} PRIVATE
        SEALDOC_SHARED_DIR="${SEALDOC_SHARED_DIR}"
        SEALDOC_PDF_VERIFY="${SEALDOC_SHARED_DIR}/tools/pdf-verify")
    sealdoc_warnings(${name})
    add_test(NAME ${name} COMMAND ${name})
    # A session bus address that leads nowhere: a settings store asked for the secret store
    # finds none at once, falls back to the protected form, and never reaches the keyring of
    # the developer who runs the tests.
    set_tests_properties(${name} PROPERTIES TIMEOUT 300 ENVIRONMENT
        "QT_QPA_PLATFORM=offscreen;DBUS_SESSION_BUS_ADDRESS=unix:path=/dev/null/no-session-bus")
endfunction()
