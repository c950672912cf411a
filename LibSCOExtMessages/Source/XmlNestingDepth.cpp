/*
 * Measures how deeply a NUL-terminated XML text nests its elements without building any tree, so
 * that a document nested too deeply can be refused before a recursive reader sees it. A Scanner
 * cursor walks the text once: run skips whitespace between top-level nodes and hands each '<' to
 * node, which skips declarations, comments, CDATA sections and DOCTYPE blocks, or passes to
 * element. Element and contents call each other once per nested tag, keeping the current depth and
 * the deepest level seen. Any lexical error, or a depth above the limit, ends the walk and returns
 * the deepest level reached so far.
 */
#include "LibSCOExtMessages/Source/XmlNestingDepth.h"

#include <cstring>

namespace zarn {
namespace sco {
namespace pos {

namespace {

bool isWhitespace(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

bool isNameChar(char c)
{
    return c != '\0' && !isWhitespace(c) && c != '/' && c != '>' && c != '?';
}

bool isAttributeNameChar(char c)
{
    return isNameChar(c) && c != '<' && c != '=' && c != '!';
}

// A cursor over a NUL-terminated buffer, as the reader sees it.
class Scanner
{
public:
    Scanner(const char* text, std::size_t limit)
        : m_p(text)
        , m_limit(limit)
    {}

    std::size_t run()
    {
        // Byte order mark
        if (m_p[0] == '\xEF' && m_p[1] == '\xBB' && m_p[2] == '\xBF')
        {
            m_p += 3;
        }
        while (true)
        {
            skipWhitespace();
            if (*m_p != '<')
            {
                return m_max; // end of text, or data outside the root: the reader stops
            }
            ++m_p;
            // A node the reader would reject ends the walk; the limit test also stops it once any
            // nested element has pushed the maximum past the limit.
            if (!node() || m_max > m_limit)
            {
                return m_max;
            }
        }
    }

private:
    void skipWhitespace()
    {
        while (isWhitespace(*m_p))
        {
            ++m_p;
        }
    }

    // Moves past the first occurrence of `marker`; false at the end of text.
    bool skipPast(const char* marker)
    {
        const std::size_t length = std::strlen(marker);
        while (*m_p != '\0')
        {
            if (std::strncmp(m_p, marker, length) == 0)
            {
                m_p += length;
                return true;
            }
            ++m_p;
        }
        return false;
    }

    // After '<'. False where the reader would raise an error.
    bool node()
    {
        if (*m_p == '?')
        {
            ++m_p;
            return skipPast("?>");
        }
        if (*m_p == '!')
        {
            if (std::strncmp(m_p, "!--", 3) == 0)
            {
                m_p += 3;
                return skipPast("-->");
            }
            if (std::strncmp(m_p, "![CDATA[", 8) == 0)
            {
                m_p += 8;
                return skipPast("]]>");
            }
            // The keyword must be followed by whitespace; "<!DOCTYPEx" falls through to the
            // generic '!' case, which skips to the first '>'.
            if (std::strncmp(m_p, "!DOCTYPE", 8) == 0 && isWhitespace(m_p[8]))
            {
                m_p += 9;
                return doctype();
            }
            ++m_p;
            return skipPast(">");
        }
        return element();
    }

    bool doctype()
    {
        while (*m_p != '>')
        {
            if (*m_p == '\0')
            {
                return false;
            }
            // Internal subset: brackets are counted so that a '>' inside them does not end the
            // DOCTYPE; in '<!DOCTYPE a [<!ENTITY b "c">]>' only the last '>' closes it.
            if (*m_p == '[')
            {
                ++m_p;
                int depth = 1;
                while (depth > 0)
                {
                    if (*m_p == '\0')
                    {
                        return false;
                    }
                    depth += *m_p == '[' ? 1 : (*m_p == ']' ? -1 : 0);
                    ++m_p;
                }
                continue;
            }
            ++m_p;
        }
        ++m_p;
        return true;
    }

    bool element()
    {
        const char* name = m_p;
        while (isNameChar(*m_p))
        {
            ++m_p;
        }
        // No name right after '<', as in "< a>" or a stray closing tag at top level, is an error.
        if (m_p == name)
        {
            return false;
        }
        skipWhitespace();
        if (!attributes())
        {
            return false;
        }
        // Self-closing element: it is counted for the maximum but does not change m_depth, because
        // it has no contents.
        if (*m_p == '/')
        {
            ++m_p;
            if (*m_p != '>')
            {
                return false;
            }
            ++m_p;
            // An empty element still costs the reader one level.
            if (m_depth + 1 > m_max)
            {
                m_max = m_depth + 1;
            }
            return true;
        }
        if (*m_p != '>')
        {
            return false;
        }
        ++m_p;
        ++m_depth;
        if (m_depth > m_max)
        {
            m_max = m_depth;
        }
        // Checked before descending, so the recursion of element and contents never goes more than
        // one level past the limit.
        if (m_max > m_limit)
        {
            return false;
        }
        return contents();
    }

    bool attributes()
    {
        // Each attribute must be a name, '=', then a value in single or double quotes; a bare
        // name, or a value left open to the end of the text, fails.
        while (isAttributeNameChar(*m_p))
        {
            while (isAttributeNameChar(*m_p))
            {
                ++m_p;
            }
            skipWhitespace();
            if (*m_p != '=')
            {
                return false;
            }
            ++m_p;
            skipWhitespace();
            const char quote = *m_p;
            if (quote != '\'' && quote != '"')
            {
                return false;
            }
            ++m_p;
            while (*m_p != quote)
            {
                if (*m_p == '\0')
                {
                    return false;
                }
                ++m_p;
            }
            ++m_p;
            skipWhitespace();
        }
        return true;
    }

    // Children and texts of an open element, up to and past its closing tag.
    bool contents()
    {
        while (true)
        {
            // Text content is skipped up to the next '<'; reaching the end of the text inside an
            // open element is an error.
            while (*m_p != '<')
            {
                if (*m_p == '\0')
                {
                    return false;
                }
                ++m_p;
            }
            // Any closing tag ends the current element and pops one level; the tag's name only has
            // to consist of name characters followed by '>'.
            if (m_p[1] == '/')
            {
                m_p += 2;
                while (isNameChar(*m_p))
                {
                    ++m_p;
                }
                skipWhitespace();
                if (*m_p != '>')
                {
                    return false;
                }
                ++m_p;
                --m_depth;
                return true;
            }
            ++m_p;
            if (!node() || m_max > m_limit)
            {
                return false;
            }
        }
    }

    const char* m_p;
    std::size_t m_limit;
    // The number of elements open at the cursor; for "<a><b/></a>" it reaches 1, while m_max
    // reaches 2 because the self-closing b counts one level.
    std::size_t m_depth = 0;
    std::size_t m_max = 0;
};

} // namespace

std::size_t xmlNestingDepth(const std::string& text, std::size_t limit)
{
    // c_str() ends at the first NUL for the scanner, as the reader's buffer does.
    return Scanner(text.c_str(), limit).run();
}

} // namespace pos
} // namespace sco
} // namespace zarn
