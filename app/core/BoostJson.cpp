// Boost.JSON's compiled part, once for the program: the rest of the library
// is headers.
#include <boost/json/src.hpp>
