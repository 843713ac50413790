/*
 * Rethrows the exception being handled to sort it by type, Failure before its base std::exception;
 * with none active, the bare throw terminates.
 */
#include "errors.hpp"

#include <exception>
#include <new>

namespace dotwright {

std::string CurrentFailureMessage() {
    try {
        throw;
    } catch (const Failure& e) {
        return e.what();
    } catch (const std::bad_alloc&) {
        return "Out of memory";
    } catch (const std::exception& e) {
        return std::string("Internal error: ") + e.what();
    } catch (...) {
        return "Internal error";
    }
}

}  // namespace dotwright
