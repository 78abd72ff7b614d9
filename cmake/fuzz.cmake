# libFuzzer target for whole runs, and the generator of its seed corpus.
# Configure a build folder of its own with clang and the sanitizers:
#   CC=clang CXX=clang++ cmake -S . -B build-fuzz -DTESSIMO_FUZZ=ON -DTESSIMO_SANITIZE=ON
if(TESSIMO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "TESSIMO_FUZZ needs clang: configure a new build folder with CXX=clang++")
  endif()
  if(NOT TESSIMO_SANITIZE)
    message(WARNING "TESSIMO_FUZZ without TESSIMO_SANITIZE finds crashes only, no memory or undefined-behaviour faults")
  endif()

  # qpdf 11.3's JSON.hh holds a std::vector<JSON> in a class nested in JSON,
  # whose defaulted destructor clang instantiates in C++20 while JSON is still
  # incomplete (fixed in later qpdf). A copy with that destructor defined after
  # the class, as an inline function still, goes ahead of the system's.
  find_file(TESSIMO_QPDF_JSON_HEADER qpdf/JSON.hh REQUIRED)
  file(READ ${TESSIMO_QPDF_JSON_HEADER} json_header)
  set(early_destructor "        virtual ~JSON_array() = default;\n")
  string(FIND "${json_header}" "${early_destructor}" early_destructor_at)
  if(NOT early_destructor_at EQUAL -1)
    string(REPLACE "${early_destructor}" "        inline virtual ~JSON_array();\n" json_header "${json_header}")
    string(REPLACE "\n};\n" "\n};\n\ninline JSON::JSON_array::~JSON_array() = default;\n" json_header
           "${json_header}")
    set(json_shim ${CMAKE_BINARY_DIR}/qpdf-for-clang)
    file(WRITE ${json_shim}/qpdf/JSON.hh "${json_header}")
    target_include_directories(tessimo_core SYSTEM BEFORE PUBLIC ${json_shim})
  endif()

  # Coverage feedback from the code under test, without libFuzzer's main in
  # the tool and the test binaries that link the same library.
  target_compile_options(tessimo_core PRIVATE -fsanitize=fuzzer-no-link)

  add_executable(tessimo_fuzzer ${CMAKE_SOURCE_DIR}/fuzz/impose_fuzzer.cpp)
  target_include_directories(tessimo_fuzzer PRIVATE ${CMAKE_SOURCE_DIR}/fuzz)
  target_compile_options(tessimo_fuzzer PRIVATE -fsanitize=fuzzer)
  target_link_options(tessimo_fuzzer PRIVATE -fsanitize=fuzzer)
  target_link_libraries(tessimo_fuzzer PRIVATE tessimo_core)

  add_executable(tessimo_fuzz_seeds ${CMAKE_SOURCE_DIR}/fuzz/make_seeds.cpp)
  target_include_directories(tessimo_fuzz_seeds PRIVATE ${CMAKE_SOURCE_DIR}/fuzz)
  target_link_libraries(tessimo_fuzz_seeds PRIVATE tessimo_fixtures)
endif()
