# The tool allocates through jemalloc, with the settings that
# src/allocator_settings.cpp compiles into it. The sanitizers and libFuzzer
# bring allocators of their own, so those builds keep them; the library, the
# tests and the fixture generator keep the system's allocator in every build.
if(NOT TESSIMO_SANITIZE AND NOT TESSIMO_FUZZ)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(JEMALLOC REQUIRED IMPORTED_TARGET jemalloc)
  target_sources(tessimo PRIVATE ${CMAKE_SOURCE_DIR}/src/allocator_settings.cpp)
  target_link_libraries(tessimo PRIVATE PkgConfig::JEMALLOC)
endif()
