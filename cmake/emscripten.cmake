# WebAssembly through emscripten (emcmake cmake ...): the core and its tests, run under node.
# Included from the top-level CMakeLists.txt when the emscripten toolchain is in use.

if(NOT SERVOPROG_CORE_ONLY)
  message(FATAL_ERROR "Only the core builds with emscripten: configure with -DSERVOPROG_CORE_ONLY=ON")
endif()

# The core reports bad input by exceptions in places (JSON parsing among them), and GoogleTest
# checks them; emscripten leaves exception catching out unless asked, at compile and link time.
add_compile_options(-fexceptions)
add_link_options(-fexceptions -sALLOW_MEMORY_GROWTH=1)

# emcc's optimizer (the links of an optimised build) is a node script that needs acorn; Debian
# keeps node's modules in /usr/share/nodejs, where node doesn't look unless told.
if(NOT DEFINED ENV{NODE_PATH} AND EXISTS /usr/share/nodejs/acorn)
  set(CMAKE_C_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)
  set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)
endif()

# Programs run under node: ctest runs them through the cross-compiling emulator, and so does
# GoogleTest's discovery of the test names. Node 18 and later look for the wasm file through
# fetch(), which can't read a local path; --no-experimental-fetch leaves them the file system.
find_program(SERVOPROG_NODE NAMES node nodejs REQUIRED)
execute_process(COMMAND ${SERVOPROG_NODE} --no-experimental-fetch -e ""
                RESULT_VARIABLE servoprog_node_fetch_flag OUTPUT_QUIET ERROR_QUIET)
if(servoprog_node_fetch_flag EQUAL 0)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${SERVOPROG_NODE} --no-experimental-fetch)
else()
  set(CMAKE_CROSSCOMPILING_EMULATOR ${SERVOPROG_NODE})
endif()

# nlohmann/json is headers only, so the system's copy serves WebAssembly too; but the toolchain
# finds packages only under emscripten's own root, and the system's include directory (/usr/include)
# must not come before emscripten's C library. A prefix of its own in the build tree holds just
# nlohmann's headers and the package's CMake files, and find_package(nlohmann_json) is pointed at it.
set(SERVOPROG_HOST_NLOHMANN_JSON /usr/share/cmake/nlohmann_json CACHE PATH
    "The system's nlohmann_json CMake package, used for the WebAssembly build")
set(SERVOPROG_HOST_NLOHMANN_HEADERS /usr/include/nlohmann CACHE PATH
    "The system's nlohmann/json headers, used for the WebAssembly build")
if(EXISTS ${SERVOPROG_HOST_NLOHMANN_JSON}/nlohmann_jsonConfig.cmake
   AND EXISTS ${SERVOPROG_HOST_NLOHMANN_HEADERS}/json.hpp)
  set(servoprog_json_prefix ${CMAKE_BINARY_DIR}/host-headers)
  file(MAKE_DIRECTORY ${servoprog_json_prefix}/include ${servoprog_json_prefix}/share/cmake)
  if(NOT EXISTS ${servoprog_json_prefix}/include/nlohmann)
    file(CREATE_LINK ${SERVOPROG_HOST_NLOHMANN_HEADERS} ${servoprog_json_prefix}/include/nlohmann SYMBOLIC)
  endif()
  file(COPY ${SERVOPROG_HOST_NLOHMANN_JSON}/ DESTINATION ${servoprog_json_prefix}/share/cmake/nlohmann_json)
  set(nlohmann_json_DIR ${servoprog_json_prefix}/share/cmake/nlohmann_json CACHE PATH "" FORCE)
endif()

# servoprog_node_program(TARGET): a program that runs under node like a native one: the real
# file system (NODERAWFS: tests/data, temporary folders, absolute paths) and node's environment
# (emscripten otherwise gives a program a fixed one of its own).
function(servoprog_node_program target)
  target_link_options(${target} PRIVATE -sNODERAWFS=1 -sENVIRONMENT=node
    "SHELL:--pre-js ${PROJECT_SOURCE_DIR}/cmake/nodeenv.js")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/nodeenv.js)
endfunction()

# GoogleTest is built from its source: there is no GoogleTest for WebAssembly to find. Debian's
# googletest package puts the source in /usr/src/googletest.
if(SERVOPROG_TESTS)
  set(SERVOPROG_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest's source, built for the target")
  if(NOT EXISTS ${SERVOPROG_GTEST_SOURCE_DIR}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest's source is not in ${SERVOPROG_GTEST_SOURCE_DIR} (Debian: "
                        "apt-get install googletest; or set SERVOPROG_GTEST_SOURCE_DIR)")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  # Node runs one thread here; GoogleTest's locks would need a threaded build.
  set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
  add_subdirectory(${SERVOPROG_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()
