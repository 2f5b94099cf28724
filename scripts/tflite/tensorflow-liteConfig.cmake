# TensorFlow Lite as scripts/tflite/build installs it: one static, position-independent archive
# holding TensorFlow Lite, XNNPACK and everything they link, with its headers beside it.
get_filename_component(_klov_tflite_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
include(CMakeFindDependencyMacro)
find_dependency(Threads)
if(NOT TARGET tensorflow-lite::tensorflow-lite)
    add_library(tensorflow-lite::tensorflow-lite STATIC IMPORTED)
    set_target_properties(tensorflow-lite::tensorflow-lite PROPERTIES
        IMPORTED_LOCATION "${_klov_tflite_prefix}/lib/libtensorflow-lite-all.a"
        INTERFACE_INCLUDE_DIRECTORIES "${_klov_tflite_prefix}/include"
        INTERFACE_LINK_LIBRARIES "Threads::Threads;${CMAKE_DL_LIBS};m")
endif()
unset(_klov_tflite_prefix)
