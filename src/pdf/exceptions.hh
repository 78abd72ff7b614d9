#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tessimo {

// Every error a run can end with. Each kind has one fixed, fully qualified
// type name, which the error line prints before the message.
class Error : public std::exception {
public:
    explicit Error(std::optional<std::string> message = std::nullopt) : message_(std::move(message)) {}
    virtual std::string_view typeName() const noexcept = 0;
    const std::optional<std::string>& message() const noexcept { return message_; }
    const char* what() const noexcept override { return message_ ? message_->c_str() : "null"; }

private:
    std::optional<std::string> message_;
};

#define TESSIMO_ERROR_KIND(Class, Name)                                                     \
    class Class : public ::tessimo::Error {                                                 \
    public:                                                                                 \
        using ::tessimo::Error::Error;                                                      \
        std::string_view typeName() const noexcept override { return Name; }                \
    }

namespace pdf {
// The document error; the tool raises it for the pages argument as well.
TESSIMO_ERROR_KIND(DocumentException, "tessimo.pdf.DocumentException");
// The input cannot be found or holds no PDF header.
TESSIMO_ERROR_KIND(IOException, "tessimo.pdf.IOException");
// Input the reader cannot read: damage it cannot repair, a password, a malformed page entry.
TESSIMO_ERROR_KIND(InvalidPdfException, "tessimo.pdf.InvalidPdfException");
// The input has no first page to take the sheet from.
TESSIMO_ERROR_KIND(NullReferenceException, "tessimo.pdf.NullReferenceException");
// The output file cannot be created.
TESSIMO_ERROR_KIND(FileNotFoundException, "tessimo.pdf.FileNotFoundException");
// The outline grid is asked for with no columns.
TESSIMO_ERROR_KIND(InvalidArgumentException, "tessimo.pdf.InvalidArgumentException");
// The outline grid is asked for with no width.
TESSIMO_ERROR_KIND(RuntimeException, "tessimo.pdf.RuntimeException");
// A failure while the output is written, wrapping the failure's own message.
TESSIMO_ERROR_KIND(ExceptionConverter, "tessimo.pdf.ExceptionConverter");
}  // namespace pdf

namespace cli {
// A text that does not read as a number; carries no message where an integer was wanted.
TESSIMO_ERROR_KIND(NumberFormatException, "tessimo.cli.NumberFormatException");
}  // namespace cli

namespace imposition {
// Integer division by zero (a grid without columns).
TESSIMO_ERROR_KIND(ArithmeticException, "tessimo.imposition.ArithmeticException");
}  // namespace imposition

}  // namespace tessimo
