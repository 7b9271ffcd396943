# korvel_library(<target> [DEPS <targets...>] [INCLUDE <dirs...>])
# Builds every .cpp under the calling folder's src/ (or the folder itself when
# it has no src/) into one static library. The repository root and the
# folder's include/ (when present) are public include paths.
function(korvel_library target)
  cmake_parse_arguments(KL "" "" "DEPS;INCLUDE" ${ARGN})
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/src)
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  else()
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(srcs)
    add_library(${target} STATIC ${srcs})
    set(scope PUBLIC)
  else()
    add_library(${target} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${target} ${scope} ${PROJECT_SOURCE_DIR})
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_include_directories(${target} ${scope} ${CMAKE_CURRENT_SOURCE_DIR}/include)
  endif()
  foreach(inc ${KL_INCLUDE})
    target_include_directories(${target} ${scope} ${inc})
  endforeach()
  if(KL_DEPS)
    target_link_libraries(${target} ${scope} ${KL_DEPS})
  endif()
endfunction()

# korvel_tests(<area> LIBS <targets...>)
# One GoogleTest program per tests/<area> folder from every *_test.cpp in it.
function(korvel_tests area)
  cmake_parse_arguments(KT "" "RESOURCE_LOCK" "LIBS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(NOT srcs)
    return()
  endif()
  file(GLOB_RECURSE helpers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/support/*.cpp)
  string(REPLACE "/" "_" name ${area})
  set(exe korvel_${name}_tests)
  add_executable(${exe} ${srcs} ${helpers})
  target_include_directories(${exe} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${exe} PRIVATE ${KT_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(${exe} PRIVATE KORVEL_TEST_BINARY_DIR="${PROJECT_BINARY_DIR}"
                                            KORVEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  # Each test process gets a desktop and user folder of its own (windows,
  # mutexes, registry, system parameters), so parallel tests never meet.
  # The tests' hang limits grow with KORVEL_TEST_TIMEOUT_SCALE (a whole
  # number here, read when configuring); so does each test's own limit.
  set(timeout 300)
  if("$ENV{KORVEL_TEST_TIMEOUT_SCALE}" MATCHES "^[1-9][0-9]?$")
    math(EXPR timeout "300 * $ENV{KORVEL_TEST_TIMEOUT_SCALE}")
  endif()
  # RESOURCE_LOCK: the tests of this area take turns with each other (and
  # with other areas naming the same lock), for a heavy program they start.
  set(lock)
  if(KT_RESOURCE_LOCK)
    set(lock RESOURCE_LOCK ${KT_RESOURCE_LOCK})
  endif()
  gtest_discover_tests(${exe} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${timeout} ENVIRONMENT KORVEL_PRIVATE_DESKTOP=1
                       ${lock})
endfunction()
