# Run by cpack before it makes the .deb (CPACK_PROJECT_CONFIG_FILE): without
# dpkg-shlibdeps CPack would make a package that depends on nothing, and
# without `file` it finds no programs to look at. Either is an error here,
# with the Debian package that brings the tool.
foreach(tool_package "dpkg-shlibdeps=dpkg-dev" "file=file")
    string(REPLACE "=" ";" pair "${tool_package}")
    list(GET pair 0 tool)
    list(GET pair 1 debian_package)
    # On the PATH, where CPack's own search looks first.
    find_program(QUELVOX_PACKAGE_TOOL_${tool} ${tool}
        NO_PACKAGE_ROOT_PATH NO_CMAKE_PATH NO_CMAKE_ENVIRONMENT_PATH NO_CMAKE_SYSTEM_PATH)
    if(NOT QUELVOX_PACKAGE_TOOL_${tool})
        message(FATAL_ERROR
            "${tool} is missing: the package's dependencies cannot be computed without it. "
            "Install ${debian_package} (tools/setup.sh run installs it) and make the package again.")
    endif()
endforeach()
