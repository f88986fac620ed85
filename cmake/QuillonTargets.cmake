# quillon_folder_library(NAME FOLDERS dir... [EXCLUDE file...] DEPS target...)
# One static library from every .cpp below the folders. A folder with no
# sources yet gives an interface library, so dependants link either way.
function(quillon_folder_library name)
  cmake_parse_arguments(ARG "" "" "FOLDERS;EXCLUDE;DEPS" ${ARGN})
  set(sources "")
  foreach(folder IN LISTS ARG_FOLDERS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${folder}/*.cpp")
    list(APPEND sources ${found})
  endforeach()
  foreach(excluded IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources "${CMAKE_SOURCE_DIR}/${excluded}")
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/generated")
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    if(QUILLON_UNITY_LIBRARIES)
      set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QUILLON_UNITY_LIBRARIES_BATCH})
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${CMAKE_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/generated")
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# quillon_folder_tests(NAME FOLDER dir [EXCLUDE dir...] DEPS target...)
# One GoogleTest executable from every .cpp below tests/<dir>, leaving out
# those below the excluded folders (given like FOLDER, below tests/), and, when
# QUILLON_TEST_SUITES is set, those that define none of its suites. The files
# the suites leave out are still compiled, each on its own and without code
# generation, by the target `test_files_compiled`.
function(quillon_folder_tests name)
  cmake_parse_arguments(ARG "" "FOLDER" "EXCLUDE;DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/${ARG_FOLDER}/*.cpp")
  foreach(excluded IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "^${CMAKE_SOURCE_DIR}/tests/${excluded}/")
  endforeach()
  if(QUILLON_TEST_SUITES)
    # A tree that runs only some suites compiles only the files that define
    # them; it is configured again whenever a test file changes, so that a
    # suite moved to another file is still found.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${sources})
    set(defining "")
    set(left_out "")
    foreach(source IN LISTS sources)
      file(STRINGS "${source}" definitions
           REGEX "^(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\\((${QUILLON_TEST_SUITES}),")
      if(definitions)
        list(APPEND defining "${source}")
      else()
        list(APPEND left_out "${source}")
      endif()
    endforeach()
    set(sources ${defining})
    _quillon_check_test_files(${name} "${left_out}" ${ARG_DEPS})
  endif()
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  # The time of a test run goes into the libraries, not into the test code,
  # while optimising the test code's template-heavy assertions is most of a
  # sanitized build: compile the tests themselves without optimisation.
  target_compile_options(${name} PRIVATE -O0)
  if(QUILLON_UNITY_TESTS)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QUILLON_UNITY_TESTS_BATCH})
    # A fixture in a file's anonymous namespace is only reported once its
    # file is included by the batch's unit; nothing else sees it either way.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} quillon_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}"
    PROPERTIES ENVIRONMENT "QUILLON_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()

# The test files a suite-filtered tree leaves out of its programs, each
# compiled on its own, never linked: a file that does not include what it
# uses fails here, where a batched build (QUILLON_UNITY_TESTS) would hide it
# behind the files of its batch. -fsyntax-only keeps the compiler's checks
# and drops its code generation, which is 40 % of an uninstrumented compile
# of a test file.
function(_quillon_check_test_files name sources)
  if(NOT TARGET test_files_compiled)
    add_custom_target(test_files_compiled)
  endif()
  if(NOT sources)
    return()
  endif()
  add_library(${name}_compiled OBJECT EXCLUDE_FROM_ALL ${sources})
  target_compile_options(${name}_compiled PRIVATE -fsyntax-only)
  set_target_properties(${name}_compiled PROPERTIES
    RULE_LAUNCH_COMPILE "${CMAKE_SOURCE_DIR}/cmake/syntax_only_launcher.sh")
  target_link_libraries(${name}_compiled PRIVATE ${ARGN} quillon_test_support GTest::gtest GTest::gmock)
  add_dependencies(test_files_compiled ${name}_compiled)
endfunction()
