# The whole reader run as a child process and driven from outside, as its
# JavaScript side and the device's input would drive it.

# The reader itself, built once more with seams at its edge: the system log's
# records go to the file the test names in OX_SYSLOG_FILE, Mesa's drivers
# stay loaded until the end, so that a leak check at exit sees their globals,
# buffer swaps can be slowed to see what the frame timer queues meanwhile, and
# the start can be held once the bridge takes calls, to signal the reader
# before it makes its surface.
add_executable(PagoraReader_logged
  ${PROJECT_SOURCE_DIR}/WebOSPagoraReader.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/SyslogToFile.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/EGLTerminateDriverPin.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/FrameTickProbe.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/StartHoldProbe.cpp
  ${PROJECT_SOURCE_DIR}/tests/platform/MesaDriverPin.cpp)
target_include_directories(PagoraReader_logged PRIVATE ${PROJECT_SOURCE_DIR}/tests/platform)
target_link_options(PagoraReader_logged PRIVATE LINKER:--wrap=SDL_PushEvent LINKER:--wrap=SDL_AddTimer
  LINKER:--wrap=PDL_JSRegistrationComplete)
target_link_libraries(PagoraReader_logged PRIVATE
  oxshell oxegl pdl PkgConfig::SDL Boost::filesystem PkgConfig::EGL ${CMAKE_DL_LIBS})

if(NOT TARGET PkgConfig::X11)
  pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
endif()
pkg_check_modules(XTST REQUIRED IMPORTED_TARGET xtst)

add_executable(shell_program_tests
  ReaderProcess.cpp
  ReaderSession.cpp
  ReaderDocuments.cpp
  XDisplayInput.cpp
  LevelShares.cpp
  WindowedReader.cpp
  ${PROJECT_SOURCE_DIR}/tests/platform/XvfbServer.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/TemporaryDirectory.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/UnprivilegedUser.cpp
  StartupProgramTest.cpp
  HandlerProgramTest.cpp
  BridgeProgramTest.cpp
  WindowProgramTest.cpp
  TileFloodProgramTest.cpp
  OversizedImageProgramTest.cpp
  ForeignImageProgramTest.cpp
  HostileDocumentProgramTest.cpp
  ScanPageProgramTest.cpp
  PyramidPageProgramTest.cpp
  PageGeometryProgramTest.cpp
  PauseProgramTest.cpp
  OpenInFlightProgramTest.cpp
  SignalProgramTest.cpp)
target_include_directories(shell_program_tests PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests/platform ${PROJECT_SOURCE_DIR}/tests/support)
target_compile_definitions(shell_program_tests PRIVATE
  OX_READER_PROGRAM="$<TARGET_FILE:PagoraReader_logged>" OX_READER_SANITIZER="${OX_SANITIZER}")
target_link_libraries(shell_program_tests PRIVATE
  oxlrfixture PkgConfig::X11 PkgConfig::XTST GTest::gtest_main GTest::gmock Threads::Threads)
add_dependencies(shell_program_tests PagoraReader_logged)

# Each test starts the reader (and, windowed, an X server) of its own, and
# bounds every wait; the timeout only stops a test that went wrong anyway.
# The reader is threaded throughout, so the ThreadSanitizer stage runs these
# too (label shell), on a reader built with it. A sanitized reader among
# other sanitized tests takes up to a minute and a half for the longest.
if(OX_SANITIZER)
  set(program_test_timeout 300)
else()
  set(program_test_timeout 120)
endif()
# The signal sweeps run two readers at once (SignalProgramTest.cpp) and take
# two of ctest's processors: a test run beside them would slow their readers'
# ends past the limit they check, on a machine of two cores.
set(program_test_sweeps "ReaderEndRequested.ASignalAtAnyMoment*")
gtest_discover_tests(shell_program_tests DISCOVERY_TIMEOUT 60 TEST_FILTER "-${program_test_sweeps}"
  PROPERTIES TIMEOUT ${program_test_timeout} LABELS shell)
gtest_discover_tests(shell_program_tests DISCOVERY_TIMEOUT 60 TEST_FILTER "${program_test_sweeps}"
  PROPERTIES TIMEOUT ${program_test_timeout} LABELS shell PROCESSORS 2)
