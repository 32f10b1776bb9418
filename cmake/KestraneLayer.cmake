# One static library per top folder. A folder keeps its units in rooms, sub-folders grouped by
# concern, each with a CMakeLists.txt that says what lives there and calls kestrane_room(); units
# are picked up by glob so that adding one needs no edit here (CONFIGURE_DEPENDS re-runs the glob
# on every build). Includes name the room: #include "mesh/vekRadioPattern.h".
function(kestrane_layer name)
  cmake_parse_arguments(ARG "" "" "DEPS;ROOMS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
       ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  if(NOT sources AND NOT ARG_ROOMS)
    # A layer that has no units yet still takes part in the dependency chain.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  set(KESTRANE_LAYER ${name})
  foreach(room IN LISTS ARG_ROOMS)
    add_subdirectory(${room})
  endforeach()
endfunction()

# Adds the units of the room whose CMakeLists.txt calls it to the library of its folder.
function(kestrane_room)
  file(GLOB sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
       ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  target_sources(${KESTRANE_LAYER} PRIVATE ${sources})
endfunction()

# One test executable per top folder, its tests in rooms that mirror the folder's rooms; every test
# is registered with CTest. Support headers shared by a folder's rooms stay at its top.
function(kestrane_tests name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE kestrane_testmain ${ARG_DEPS})
  target_compile_definitions(${name} PRIVATE
    KESTRANE_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
    KESTRANE_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp")
endfunction()
