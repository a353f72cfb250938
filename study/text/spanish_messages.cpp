// The English of libraries in Spanish; see spanish_messages.h.
#include "text/spanish_messages.h"

#include <cerrno>
#include <iterator>
#include <regex>

namespace {

// Library messages are turned into Spanish through ordered tables of patterns, while system error
// numbers go through a plain switch. spanish_toml_error and spanish_image_message first strip the
// part of the message that varies with its context, then hand the rest to translate with their own
// table and a general sentence for what no pattern takes. The order of a table is part of its
// meaning, since the first match wins.
struct Translation {
    std::regex pattern;
    const char* spanish;  // $1, $2 ... from the pattern
};

// `text` by the first translation of [first, last) whose pattern matches it whole, or
// `otherwise`.
template <class It>
std::string translate(It first, It last, const std::string& text, const std::string& otherwise) {
    // The match holds iterators into `text`, not copies, so `text` has to outlive the call to
    // format below.
    std::smatch match;
    for (It t = first; t != last; ++t) {
        // regex_match asks for the whole text, not a part of it. A pattern that should allow more
        // words around it has to say so with ".*", and "the file is damaged" does not take the
        // longer messages that begin the same way.
        if (std::regex_match(text, match, t->pattern)) {
            // format puts the captured groups in place of $1 and $2; a translation without them
            // comes out as written, and an empty one gives an empty string.
            return match.format(t->spanish);
        }
    }
    return otherwise;
}

}  // namespace

// The result carries over the names and characters that the parser quoted, but not what it was
// parsing: "Error while parsing key-value pair: expected '=', saw 'x'" becomes "se esperaba '=',
// pero hay 'x'".
std::string spanish_toml_error(std::string_view description) {
    // Particular patterns must stay above general ones. "expected (.*), saw '(.*)'" would also
    // take the messages about '=', values, commas and digits, and would report them all as an
    // unexpected character. The range pattern at the end can follow it because its value after
    // "saw" needs no quotes. The table is static, so the expressions are compiled once, on the
    // first call.
    static const Translation kTranslations[] = {
        {std::regex("cannot redefine existing [a-z -]+ '(.*)'( as .*)?"),
         "'$1' está definido dos veces"},
        {std::regex("cannot redefine existing .*"), "un nombre está definido dos veces"},
        {std::regex("cannot insert '([^']*)' into existing inline table"),
         "no se puede añadir '$1' a una tabla en línea ya cerrada"},
        {std::regex("File could not be opened for reading"),
         "no se pudo abrir el fichero para leerlo"},
        {std::regex(".*(end-of-file|saw EOF).*"), "el fichero termina antes de tiempo"},
        {std::regex("expected '=', saw '(.*)'"), "se esperaba '=', pero hay '$1'"},
        {std::regex("expected value, saw '(.*)'"), "se esperaba un valor, pero hay '$1'"},
        {std::regex("expected comma or closing '(.)', saw '(.*)'"),
         "se esperaba una coma o '$1', pero hay '$2'"},
        {std::regex("expected value or closing '\\]', saw comma"),
         "se esperaba un valor o ']', pero hay una coma"},
        {std::regex("expected key-value pair.*"), "se esperaba NOMBRE = VALOR"},
        {std::regex("expected keys, tables, whitespace or comments, saw '(.*)'"),
         "se esperaba un nombre, una tabla o un comentario, pero hay '$1'"},
        {std::regex("expected bare key starting character or string delimiter, saw '(.*)'"),
         "se esperaba un nombre, pero hay '$1'"},
        {std::regex("expected a comment or whitespace, saw '(.*)'"),
         "se esperaba el fin de la línea o un comentario, pero hay '$1'"},
        {std::regex("expected value-terminator, saw '(.*)'"),
         "carácter inesperado '$1' tras un valor"},
        {std::regex("expected .*digit.*, saw '(.*)'"), "se esperaba una cifra, pero hay '$1'"},
        {std::regex("expected (.*), saw '(.*)'"), "carácter inesperado '$2'"},
        {std::regex("leading zeroes are prohibited"), "no se admiten ceros a la izquierda"},
        {std::regex(".*underscores.*"), "guion bajo mal colocado en un número"},
        {std::regex("'(.*)' is not representable in 64 bits"),
         "'$1' es demasiado grande para un entero de 64 bits"},
        {std::regex("'(.*)' could not be interpreted as a value"), "'$1' no es un valor válido"},
        {std::regex("could not determine value type"), "valor no válido"},
        {std::regex("unknown escape sequence '(.*)'"), "secuencia de escape desconocida '$1'"},
        {std::regex(".*control character.*"), "carácter de control no permitido"},
        {std::regex(".*surrogates.*|values greater than U\\+10FFFF are invalid"),
         "carácter Unicode no válido"},
        {std::regex("exceeds length limit of .*|.*exceeds maximum .*|numeric value too long.*"),
         "número demasiado largo"},
        {std::regex("expected .* between .*, saw (.*)"), "fecha u hora fuera de rango: $1"},
    };
    // The parser names what it was reading first: "Error while parsing key-value pair: ".
    static const std::regex kContext("Error while parsing [^:]*: ");
    // Only the first context is removed, so the same words later in the message, perhaps quoted
    // from the file, stay. Without this step the patterns that begin with fixed words would fail,
    // as they must match from the first character.
    const std::string text = std::regex_replace(std::string(description), kContext, "",
                                                std::regex_constants::format_first_only);
    return translate(std::begin(kTranslations), std::end(kTranslations), text,
                     "sintaxis TOML no válida");
}

// An empty result means a known line that says nothing of the picture, which is different from an
// unknown line: that one gets the general sentence.
std::string spanish_image_message(const std::string& line, const std::string& path) {
    // The patterns for a denied permission and a missing file come before "cannot open the file:
    // .*", which would take both. The PNG pattern is last because it accepts any reason with one
    // of its words anywhere in it.
    static const Translation kTranslations[] = {
        {std::regex("Image is cast into float *"), ""},
        {std::regex("not a valid image format"),
         "no es una imagen en un formato conocido (JPEG, PNG, PBM/PGM/PPM o TIFF)"},
        {std::regex("GIF images are not supported.*"),
         "las imágenes GIF no se admiten; use JPEG, PNG, PGM o TIFF"},
        {std::regex("not a regular file"), "no es un fichero regular"},
        {std::regex("cannot open the file: Permission denied"),
         "no se pudo abrir (permiso denegado)"},
        {std::regex("cannot open the file: No such file or directory"),
         "no se pudo abrir (no existe)"},
        {std::regex("cannot open the file: .*"), "no se pudo abrir"},
        {std::regex("the image has no pixels"), "la imagen no tiene píxeles"},
        {std::regex("the image is too large \\((\\d+) rows, (\\d+) columns\\)"),
         "la imagen es demasiado grande ($1 filas, $2 columnas)"},
        {std::regex("out of memory"), "no hay memoria suficiente para leerla"},
        {std::regex("not a valid PNM header"), "la cabecera PNM no es válida"},
        {std::regex("the file is damaged: it ends before the last row"),
         "el fichero está dañado: termina antes de la última fila"},
        {std::regex("the file is damaged: a sample is missing or invalid"),
         "el fichero está dañado: falta una muestra o no es válida"},
        {std::regex("not a readable TIFF file"), "no es un fichero TIFF legible"},
        {std::regex("the file is damaged"), "el fichero está dañado"},
        {std::regex("Premature end of JPEG file"),
         "el fichero JPEG está truncado: termina antes de la última fila"},
        {std::regex("Not a JPEG file.*"), "no es un fichero JPEG"},
        {std::regex("Corrupt JPEG data.*|Bogus .*|Invalid JPEG .*|Unsupported .*"),
         "el fichero JPEG tiene datos dañados"},
        {std::regex("(?:.*)(?:CRC|IDAT|IHDR|PNG|png).*"), "el fichero PNG tiene datos dañados"},
    };
    // rfind from position 0 tests only the start of the line. With path "foto.png", the line
    // "foto.png: not a regular file" loses 8 + 2 characters and leaves "not a regular file". Left
    // in, the name would defeat the exact patterns, and its "png" would make the line pass for
    // damaged PNG data. A line without the prefix is translated as it stands.
    const std::string reason =
        line.rfind(path + ": ", 0) == 0 ? line.substr(path.size() + 2) : line;
    return translate(std::begin(kTranslations), std::end(kTranslations), reason,
                     "el fichero está dañado o no es una imagen legible");
}

// The texts are fragments, in lower case and without a full stop, so that a caller can put them
// after its own words and a colon, as self_executable does. The number comes as an argument, so a
// value kept in a std::error_code serves as well as errno.
std::string spanish_errno(int number) {
    switch (number) {
        case EACCES:
        case EPERM:
            return "permiso denegado";
        case ENOENT:
            return "no existe";
        case ENOTDIR:
            return "una parte de la ruta no es una carpeta";
        case EISDIR:
            return "es una carpeta";
        case ELOOP:
            return "demasiados enlaces simbólicos";
        case ENAMETOOLONG:
            return "nombre demasiado largo";
        case ENOSPC:
            return "no queda espacio en el disco";
        case EDQUOT:
            return "cuota de disco agotada";
        case EROFS:
            return "sistema de archivos de solo lectura";
        case EIO:
            return "error de entrada/salida";
        case ENOMEM:
            return "memoria insuficiente";
        case EMFILE:
        case ENFILE:
            return "demasiados ficheros abiertos";
        default:
            // A number without its own text is still shown, so that it can be looked up: 17 gives
            // "error del sistema 17".
            return "error del sistema " + std::to_string(number);
    }
}
