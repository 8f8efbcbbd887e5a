// The text and the class name of any error, as the boxes show them.
#include "vcl/System.h"

#include <new>
#include <stdexcept>

namespace vcl {

// Rethrows the stored error to learn its kind. The library's Exception gives its Message, a
// standard exception its what() text, and anything else a fixed text.
String ExceptionMessage(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        return e.Message();
    } catch (const std::exception& e) {
        return FromUtf8(e.what());
    } catch (...) {
        return u"Unknown error";
    }
}

// Order matters: out_of_range, invalid_argument and length_error derive from logic_error, so they
// must be caught before it or they would be named as it.
String ExceptionClassName(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        return e.ClassName();
    } catch (const std::bad_alloc&) {
        return u"std::bad_alloc";
    } catch (const std::out_of_range&) {
        return u"std::out_of_range";
    } catch (const std::invalid_argument&) {
        return u"std::invalid_argument";
    } catch (const std::length_error&) {
        return u"std::length_error";
    } catch (const std::logic_error&) {
        return u"std::logic_error";
    } catch (const std::runtime_error&) {
        return u"std::runtime_error";
    } catch (const std::exception&) {
        return u"std::exception";
    } catch (...) {
        return u"unknown";
    }
}

}  // namespace vcl
