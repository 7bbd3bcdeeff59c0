# Shared build rules: warnings for our own code, sanitizer flags, GoogleTest and the test helper.

# Warnings are errors in our own code. Third-party code (GoogleTest) is built without this.
function(brindle_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 /WX)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  endif()
endfunction()

# BRINDLE_SANITIZE: "" (none), "address" (ASan + UBSan), "thread" (TSan) or "fuzzer" (libFuzzer + ASan).
set(BRINDLE_SANITIZE "" CACHE STRING "Sanitizer build: address, thread, fuzzer or empty")
if(BRINDLE_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(BRINDLE_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(BRINDLE_SANITIZE STREQUAL "fuzzer")
  # Everything is instrumented for coverage; only the fuzz targets link the libFuzzer driver.
  # Code that adapts to AddressSanitizer looks for the macro GCC defines with it, which clang
  # before version 16 does not define.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 16)
    add_compile_definitions(__SANITIZE_ADDRESS__=1)
  endif()
  add_link_options(-fsanitize=address,undefined)
endif()

# GoogleTest is always built from Debian's sources, so that every architecture and sanitizer
# build links a matching copy.
macro(brindle_setup_googletest)
  set(BRINDLE_GTEST_SOURCE "/usr/src/googletest" CACHE PATH "GoogleTest source tree")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(${BRINDLE_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/_googletest EXCLUDE_FROM_ALL)
  include(GoogleTest)
endmacro()

# brindle_add_test(<name> SOURCES ... [LIBS ...] [LABELS ...] [DEFINITIONS ...] [DEPENDS ...]
#                  [TIMEOUT s])
# Creates a GoogleTest binary and registers its tests with CTest. The test is only created
# when one of its labels matches BRINDLE_TEST_SUBSET (or the subset is "all"). DEFINITIONS
# become compile definitions (generator expressions allowed, e.g. paths of built targets);
# DEPENDS names targets the tests run but do not link.
function(brindle_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS;DEFINITIONS;DEPENDS" ${ARGN})
  if(NOT BRINDLE_TEST_SUBSET STREQUAL "all")
    list(FIND T_LABELS "${BRINDLE_TEST_SUBSET}" found)
    if(found EQUAL -1)
      return()
    endif()
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_executable(${name} ${T_SOURCES})
  brindle_warnings(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main GTest::gmock)
  if(T_DEFINITIONS)
    target_compile_definitions(${name} PRIVATE ${T_DEFINITIONS})
  endif()
  if(T_DEPENDS)
    add_dependencies(${name} ${T_DEPENDS})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${T_TIMEOUT})
  # Test discovery cannot pass a list of labels through; a script run after its own sets them
  # on every test it found.
  set(label_script ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
  file(WRITE ${label_script}
    "foreach(test IN LISTS ${name}_TESTS)\n"
    "  set_tests_properties(\"\${test}\" PROPERTIES LABELS \"${T_LABELS}\")\n"
    "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${label_script})
endfunction()

# True when tests of the given label are built in this tree.
function(brindle_subset_has label out)
  if(BRINDLE_TEST_SUBSET STREQUAL "all" OR BRINDLE_TEST_SUBSET STREQUAL label)
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# Adds every direct subfolder of the current source folder that has a CMakeLists.txt, in name
# order. Used by tests/, bench/ and fuzz/, whose subfolders belong to separate components.
function(brindle_add_component_subdirectories)
  file(GLOB entries LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT entries)
  foreach(entry ${entries})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${entry} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${entry}/CMakeLists.txt)
      add_subdirectory(${entry})
    endif()
  endforeach()
endfunction()

# Fuzz targets (fuzz/): every parser of outside input has one. A target is one entry point,
# LLVMFuzzerTestOneInput (with LLVMFuzzerInitialize where it needs a set-up), built two ways:
#   - in the fuzz preset (BRINDLE_SANITIZE "fuzzer"): the libFuzzer program <name>, and its
#     description <build>/fuzz-targets/<name>.target, which scripts/fuzz.sh reads;
#   - in every build with tests: <name>_replay, the same entry point behind a driver of our
#     own (fuzz/common/ReplayMain.cpp), and the CTest test fuzz_replay.<name> (label "fuzz"),
#     which passes it every file of the target's regressions folder and seed corpus.
# Both see fuzz/common (FuzzSupport.h, FuzzMachine.h) on their include path.
# Folders beside the target's CMakeLists.txt:
#   regressions/<name>/  inputs that once failed: replayed by every build, seeds of every run
#   seeds/<name>/        the seed corpus, taken from the test fixtures
#   pending/<name>/      inputs of faults not mended yet: neither replayed nor seeded
#
# brindle_add_fuzzer(<name> SOURCES ... [LIBS ...] [INCLUDES ...] [DEFINITIONS ...]
#                    [DEPENDS ...] [SEEDS <file or folder>...] [OPTIONS <libFuzzer option>...]
#                    [BITS 32|64])
# Names end in "_fuzzer". SEEDS adds files already in the tree (examples, kit files) to the
# seed corpus; OPTIONS go to the libFuzzer program (e.g. -max_len=4096); BITS links the
# simulated Windows machine for a program of that bitness.
function(brindle_add_fuzzer name)
  cmake_parse_arguments(F "" "BITS" "SOURCES;LIBS;INCLUDES;DEFINITIONS;DEPENDS;SEEDS;OPTIONS" ${ARGN})
  if(NOT name MATCHES "^[a-z0-9]+(_[a-z0-9]+)*_fuzzer$")
    message(FATAL_ERROR "fuzz target ${name}: names have the form <component>_<input>_fuzzer")
  endif()
  set(regressions ${CMAKE_CURRENT_SOURCE_DIR}/regressions/${name})
  set(seeds ${F_SEEDS})
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/seeds/${name})
    list(PREPEND seeds ${CMAKE_CURRENT_SOURCE_DIR}/seeds/${name})
  endif()
  if(NOT seeds)
    message(FATAL_ERROR "fuzz target ${name}: no seed corpus (seeds/${name} or SEEDS)")
  endif()

  set(programs)
  if(BRINDLE_SANITIZE STREQUAL "fuzzer")
    add_executable(${name} ${F_SOURCES})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    list(APPEND programs ${name})
    set(description "binary=$<TARGET_FILE:${name}>\nregressions=${regressions}\n")
    foreach(seed ${seeds})
      string(APPEND description "seed=${seed}\n")
    endforeach()
    foreach(option ${F_OPTIONS})
      string(APPEND description "option=${option}\n")
    endforeach()
    file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzz-targets/${name}.target CONTENT "${description}")
  endif()
  if(BRINDLE_BUILD_TESTS)
    add_executable(${name}_replay ${F_SOURCES} ${PROJECT_SOURCE_DIR}/fuzz/common/ReplayMain.cpp)
    list(APPEND programs ${name}_replay)
    add_test(NAME fuzz_replay.${name} COMMAND ${name}_replay ${regressions} ${seeds})
    set_tests_properties(fuzz_replay.${name} PROPERTIES LABELS fuzz TIMEOUT 300)
  endif()
  foreach(program ${programs})
    brindle_warnings(${program})
    target_link_libraries(${program} PRIVATE ${F_LIBS})
    target_include_directories(${program} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz/common ${F_INCLUDES})
    if(F_DEFINITIONS)
      target_compile_definitions(${program} PRIVATE ${F_DEFINITIONS})
    endif()
    if(F_DEPENDS)
      add_dependencies(${program} ${F_DEPENDS})
    endif()
    if(F_BITS)
      winplat_link(${program} BITS ${F_BITS})
    endif()
  endforeach()
endfunction()
