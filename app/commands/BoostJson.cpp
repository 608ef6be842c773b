// Boost.JSON's compiled part, built here once: Debian ships no library of it.
#include <boost/json/src.hpp>
