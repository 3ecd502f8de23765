-- What pandoc's man writer needs on top for our pages:
-- - A line <!-- include FILE from "HEADING" --> takes FILE (relative to the page's source) from
--   its line HEADING to the end, its headings raised so that HEADING becomes a section.
-- - Section headings are upper case, as man pages have them.
-- - Options and code (bold text and code spans) keep their dashes as roff's \-, the hyphen-minus
--   that can be copied and searched for, where a plain - is a hyphen and may break the line.
-- - An ellipsis or "e.g." ends no sentence: the writer starts a new line after it, which roff
--   takes for a sentence end and follows with two blanks.
-- - Tables fit an 80-column terminal: the writer sizes a table with wrapped cells 70 ens wide,
--   which with tbl's gaps between the columns is wider than the page inside a list.

local function include(block)
  local file, heading = block.text:match('^<!%-%- include (%S+) from "(.+)" %-%->$')
  if not file then
    return nil
  end
  local path = pandoc.path.join({ pandoc.path.directory(PANDOC_STATE.input_files[1]), file })
  local f = assert(io.open(path))
  local text = f:read("a")
  f:close()
  local from = text:find("\n" .. heading .. "\n", 1, true)
  if not from then
    error("no line " .. heading .. " in " .. path)
  end
  local raise = #heading:match("^#+") - 1
  local doc = pandoc.read(text:sub(from + 1), "markdown-smart")
  return pandoc.walk_block(pandoc.Div(doc.blocks), {
    Header = function(h)
      h.level = math.max(1, h.level - raise)
      return h
    end,
  }).content
end

-- The text's pieces between dashes as Str, each dash as a raw \-.
local function minus(text)
  local out = pandoc.List()
  for piece, dash in text:gmatch("([^-]*)(%-?)") do
    if piece ~= "" then
      out:insert(pandoc.Str(piece))
    end
    if dash ~= "" then
      out:insert(pandoc.RawInline("man", "\\-"))
    end
  end
  return out
end

local dashes = { Str = function(s) return minus(s.text) end }

local function upper(h)
  if h.level == 1 then
    return pandoc.walk_block(h, { Str = function(s) return pandoc.Str(pandoc.text.upper(s.text)) end })
  end
end

-- Raw, so that the writer does not take a code span ending in a full stop for a sentence end;
-- \& tells roff the same where the line ends after it.
local function code(c)
  local text = c.text:gsub("\\", "\\e"):gsub("%-", "\\-")
  if text:match("%.$") then
    text = text .. "\\&"
  end
  return pandoc.RawInline("man", "\\f[V]" .. text .. "\\f[R]")
end

-- The blank after an ellipsis or "e.g." as raw text, which the writer neither breaks at nor
-- takes for a sentence end.
local function sentences(inlines)
  for i = 2, #inlines do
    local before, space = inlines[i - 1], inlines[i]
    if (space.t == "Space" or space.t == "SoftBreak") and before.t == "Str"
        and (before.text:match("%.%.%.$") or before.text:match("e%.g%.$")) then
      inlines[i] = pandoc.RawInline("man", " ")
    end
  end
  return inlines
end

local function table(t)
  local room = (68 - 3 * (#t.colspecs - 1)) / 70
  local total = 0
  for _, colspec in ipairs(t.colspecs) do
    total = total + (colspec[2] or 0)
  end
  if total > room then
    for i, colspec in ipairs(t.colspecs) do
      t.colspecs[i] = { colspec[1], colspec[2] * room / total }
    end
    return t
  end
end

return {
  { RawBlock = include },
  {
    Header = upper,
    Code = code,
    Strong = function(s) return pandoc.walk_inline(s, dashes) end,
    Inlines = sentences,
    Table = table,
  },
}
