# The Debian packages the reader builds on; scripts/install-deps.sh installs them.
find_package(Threads REQUIRED)
find_package(Boost 1.67 REQUIRED COMPONENTS thread date_time filesystem system)
find_package(PkgConfig REQUIRED)

# Boost.Thread's timed locks take absolute UTC deadlines of Boost.Date_Time.
add_compile_definitions(BOOST_THREAD_VERSION=2 BOOST_THREAD_USES_DATETIME)
