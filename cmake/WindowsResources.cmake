# Gives a Windows executable its resources (windows/): version information, the icon, and a
# manifest asking for the invoking user's rights, version 6 of the common controls, the systems it
# was made for and paths past MAX_PATH; WINDOW adds the DPI awareness Qt sets for its windows
# (per monitor, version 2), so that the manifest and Qt agree. Elsewhere it does nothing.
set(TW6IMPORT_VERSION_TEXT 6.02)
set(TW6IMPORT_VERSION_COMMAS 6,2,0,0)
set(TW6IMPORT_VERSION_DOTS 6.2.0.0)

function(add_windows_resources target description)
    cmake_parse_arguments(PARSE_ARGV 2 arg "WINDOW" "" "")
    if(NOT WIN32)
        return()
    endif()
    set(RESOURCE_TARGET ${target})
    set(RESOURCE_DESCRIPTION ${description})
    set(RESOURCE_ICON ${PROJECT_SOURCE_DIR}/windows/tw6import.ico)
    set(RESOURCE_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest)
    set(RESOURCE_VERSION_COMMAS ${TW6IMPORT_VERSION_COMMAS})
    set(RESOURCE_VERSION_DOTS ${TW6IMPORT_VERSION_DOTS})
    set(PROJECT_VERSION_TEXT ${TW6IMPORT_VERSION_TEXT})
    set(RESOURCE_DPI "")
    if(arg_WINDOW)
        set(settings "http://schemas.microsoft.com/SMI")
        string(CONCAT RESOURCE_DPI
            "      <dpiAware xmlns=\"${settings}/2005/WindowsSettings\">true/pm</dpiAware>\n"
            "      <dpiAwareness xmlns=\"${settings}/2016/WindowsSettings\">PerMonitorV2</dpiAwareness>\n")
    endif()
    configure_file(${PROJECT_SOURCE_DIR}/windows/manifest.xml.in ${RESOURCE_MANIFEST} @ONLY)
    configure_file(${PROJECT_SOURCE_DIR}/windows/version.rc.in
                   ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc @ONLY)
    target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
    set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}.rc PROPERTIES
        OBJECT_DEPENDS "${RESOURCE_ICON};${RESOURCE_MANIFEST}")
endfunction()
