// Export macro of the platform layer's shared library.
#pragma once

#if defined(DOVPLATFORM_BUILD)
#define DOVPLATFORM_API __attribute__((visibility("default")))
#else
#define DOVPLATFORM_API __attribute__((visibility("default")))
#endif
