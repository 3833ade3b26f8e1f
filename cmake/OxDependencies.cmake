# The Debian packages the reader builds on; scripts/install-deps.sh installs them.
find_package(Threads REQUIRED)
find_package(Boost 1.67 REQUIRED COMPONENTS thread date_time filesystem system)
find_package(PkgConfig REQUIRED)

# Boost.Thread's timed locks take absolute UTC deadlines of Boost.Date_Time.
add_compile_definitions(BOOST_THREAD_VERSION=2 BOOST_THREAD_USES_DATETIME)

pkg_check_modules(GRAPHICSMAGICKPP REQUIRED IMPORTED_TARGET GraphicsMagick++)
pkg_check_modules(PROTOBUF_LITE REQUIRED IMPORTED_TARGET protobuf-lite)
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
pkg_check_modules(EIGEN3 REQUIRED IMPORTED_TARGET eigen3)
pkg_check_modules(GLESV1 REQUIRED IMPORTED_TARGET glesv1_cm)
pkg_check_modules(EGL REQUIRED IMPORTED_TARGET egl)
pkg_check_modules(SDL REQUIRED IMPORTED_TARGET sdl)
find_program(PROTOC_EXECUTABLE protoc REQUIRED)

# ox_add_library(<target> [LIBRARIES ...]) makes one library of the .cpp files of
# the calling folder, so that adding a class to a folder means adding its files.
function(ox_add_library target)
  cmake_parse_arguments(L "" "" "LIBRARIES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${L_LIBRARIES})
  else()
    # A folder with headers only (or none yet) still names its dependencies.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${L_LIBRARIES})
  endif()
endfunction()
