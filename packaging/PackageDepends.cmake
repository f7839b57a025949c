# Run by cpack after it made the .deb (CPACK_POST_BUILD_SCRIPTS): a package
# whose Depends does not name the Qt libraries the viewer links would install
# a program that cannot start, so it is removed and the packaging fails.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
    execute_process(COMMAND dpkg-deb --field "${deb}" Depends
        OUTPUT_VARIABLE depends RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT status EQUAL 0 OR NOT depends MATCHES "(^|[ ,])libqt6widgets6([ ,(]|$)")
        file(REMOVE "${deb}")
        message(FATAL_ERROR
            "${deb} was made without the Qt libraries in its Depends (\"${depends}\"), "
            "so it was removed: is dpkg-shlibdeps (dpkg-dev) working?")
    endif()
endforeach()
