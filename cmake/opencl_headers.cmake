# The Khronos headers serve both targets. The cross compiler must not see /usr/include (its glibc
# headers break MinGW), so the CL/ folder is linked into a folder of its own.
find_path(RELLISK_CL_HEADER_DIR CL/cl.h PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(RELLISK_CL_INCLUDE ${CMAKE_BINARY_DIR}/opencl-include)
if(NOT EXISTS ${RELLISK_CL_INCLUDE}/CL)
  file(MAKE_DIRECTORY ${RELLISK_CL_INCLUDE})
  file(CREATE_LINK ${RELLISK_CL_HEADER_DIR}/CL ${RELLISK_CL_INCLUDE}/CL SYMBOLIC)
endif()
add_library(rellisk_opencl_headers INTERFACE)
target_include_directories(rellisk_opencl_headers SYSTEM INTERFACE ${RELLISK_CL_INCLUDE})
target_compile_definitions(rellisk_opencl_headers INTERFACE CL_TARGET_OPENCL_VERSION=120)
