# Imported targets for the static third-party libraries built by
# deps/build-deps.sh into KAJU_DEPS_PREFIX.
set(_inc ${KAJU_DEPS_PREFIX}/include)
set(_lib ${KAJU_DEPS_PREFIX}/lib)

function(kaju_import_static name file)
    add_library(${name} STATIC IMPORTED GLOBAL)
    set_target_properties(${name} PROPERTIES
        IMPORTED_LOCATION ${_lib}/${file}
        INTERFACE_INCLUDE_DIRECTORIES ${_inc})
    if(ARGN)
        set_property(TARGET ${name} PROPERTY INTERFACE_LINK_LIBRARIES ${ARGN})
    endif()
endfunction()

kaju_import_static(Deps::zlib     libz.a)
kaju_import_static(Deps::png      libpng16.a Deps::zlib)
kaju_import_static(Deps::sqlite3  libsqlite3.a)
kaju_import_static(Deps::jsoncpp  libjsoncpp.a)
kaju_import_static(Deps::ffi      libffi.a)
set_property(TARGET Deps::ffi APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS FFI_BUILDING)
kaju_import_static(Deps::mbedcrypto libmbedcrypto.a advapi32 bcrypt)
kaju_import_static(Deps::mbedx509 libmbedx509.a Deps::mbedcrypto)
kaju_import_static(Deps::mbedtls  libmbedtls.a Deps::mbedx509)
kaju_import_static(Deps::curl     libcurl.a Deps::mbedtls ws2_32 crypt32 wldap32 normaliz)
set_property(TARGET Deps::curl APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB)
kaju_import_static(Deps::gtest    libgtest.a)
kaju_import_static(Deps::gmock    libgmock.a Deps::gtest)
kaju_import_static(Deps::gtest_main libgtest_main.a Deps::gtest)

add_library(Deps::rapidxml INTERFACE IMPORTED GLOBAL)
set_target_properties(Deps::rapidxml PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${_inc}/rapidxml)
