# Groups the C++ files of `sources_var` eight at a time into units of the
# build folder and puts the units in their place. A unit names its files
# from the source tree's top, which is on the include path, so that it reads
# the same in every clone and ccache serves it across clones (the build
# system's own units name them by absolute path). A unit is written only
# when it changes, so configuring again does not rebuild it.
function(_vantor_unity_sources name sources_var)
  set(kept "")
  set(included "")
  foreach(source IN LISTS ${sources_var})
    if(source MATCHES "\\.cpp$")
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
                 OUTPUT_VARIABLE full)
      cmake_path(RELATIVE_PATH full BASE_DIRECTORY ${PROJECT_SOURCE_DIR}
                 OUTPUT_VARIABLE relative)
      list(APPEND included ${relative})
    else()
      list(APPEND kept ${source})
    endif()
  endforeach()
  set(units "")
  list(LENGTH included count)
  set(first 0)
  while(first LESS count)
    list(SUBLIST included ${first} 8 batch)
    set(text "")
    foreach(relative IN LISTS batch)
      string(APPEND text "#include \"${relative}\"\n")
    endforeach()
    list(LENGTH units index)
    set(unit ${CMAKE_CURRENT_BINARY_DIR}/${name}_units/unit_${index}.cpp)
    file(CONFIGURE OUTPUT ${unit} CONTENT "${text}" @ONLY)
    list(APPEND units ${unit})
    math(EXPR first "${first} + 8")
  endwhile()
  set(${sources_var} ${units} ${kept} PARENT_SCOPE)
endfunction()

# In the sanitizer build the libraries are optimised a little, so that the
# kernel's cycle and the simulated machine keep their time in the chain
# tests; a test's or benchmark's own files are not: optimising them takes
# about two fifths of their compile time and saves the run next to nothing.
function(_vantor_unoptimised_when_sanitized target)
  if(VANTOR_SANITIZE)
    target_compile_options(${target} PRIVATE -O0)
  endif()
endfunction()

# vantor_add_test(NAME name SOURCES ... [LIBS ...] [LABELS ...] [SEPARATE_SOURCES])
# One GoogleTest executable; its cases are registered with CTest when the
# tests run, so a build never executes test binaries.
# With VANTOR_UNITY_TESTS its sources are compiled a few at a time as one
# unit: the test framework's headers cost more to read than most test files
# cost to compile, and a precompiled header of them saves nothing in the
# sanitizer build (loading it costs as much). SEPARATE_SOURCES keeps them
# apart for an executable whose files cannot share one unit.
function(vantor_add_test)
  cmake_parse_arguments(ARG "SEPARATE_SOURCES" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  set(sources ${ARG_SOURCES})
  if(VANTOR_UNITY_TESTS AND NOT ARG_SEPARATE_SOURCES)
    _vantor_unity_sources(${ARG_NAME} sources)
  endif()
  add_executable(${ARG_NAME} ${sources})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock
                        GTest::gtest_main Threads::Threads)
  set_target_properties(${ARG_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                        ${CMAKE_BINARY_DIR}/tests)
  _vantor_unoptimised_when_sanitized(${ARG_NAME})
  # The discovered tests' properties pass through as one flat list, so a
  # second label would be read as a property name and drop the time-out,
  # and an empty one would take the word TIMEOUT as the label.
  list(LENGTH ARG_LABELS label_count)
  if(label_count GREATER 1)
    message(FATAL_ERROR "${ARG_NAME}: give one label, not ${ARG_LABELS}")
  endif()
  set(properties TIMEOUT 300)
  if(label_count EQUAL 1)
    list(APPEND properties LABELS ${ARG_LABELS})
  endif()
  # Each run of ctest lists every test program's tests first: a sanitized
  # program with the Qt libraries has taken longer than the default 5 s to
  # start on a crowded machine, and a listing cut short fails the program's
  # every test.
  gtest_discover_tests(${ARG_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                       PROPERTIES ${properties})
endfunction()

# vantor_add_benchmark(NAME name SOURCES ... [LIBS ...])
# Benchmarks are built with the project but never run by the test command.
function(vantor_add_benchmark)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBS;GOOGLE" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} Threads::Threads)
  if(TARGET benchmark::benchmark)
    target_link_libraries(${ARG_NAME} PRIVATE benchmark::benchmark)
  endif()
  set_target_properties(${ARG_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                        ${CMAKE_BINARY_DIR}/bench)
  _vantor_unoptimised_when_sanitized(${ARG_NAME})
endfunction()
