-- contradictions.sql: the rows of /display/isBacklit in the lithours map's window that
-- contradict each other, each pair once: a lit row inside a dark one, a lit and a dark row
-- with the same ends, and a dark row that the store holds twice. The map counts a lit row
-- whatever a dark row says of the same time; a dark row counts for nothing in it.
--
-- Run it on a copy of a store, in the zone of the map (TZ, as for the tool), for the 30 dates
-- that end today or, with @day (YYYYMMDD), on another day:
--
--   TZ=America/Los_Angeles sqlite3 -readonly -header -cmd '.parameter set @day 20190508' copy/knowledgeC.db < contradictions.sql
--
-- Columns, the pair whose row starts last first:
--   contradiction       "lit inside dark": the lit row starts at or after the dark one's
--                       start and ends at or before its end, and one of its ends differs;
--                       "lit and dark, same ends": both ends the same; "dark held twice": two
--                       dark rows with the same ends (a row held three times is three pairs)
--   row, other          the rows' keys in the store (Z_PK): the lit row and the dark one, or
--                       the dark row the store wrote first (the lower Z_PK) and its copy
--   row_start, row_end, the local time of each row's ends, to the second
--   other_start,
--   other_end
--
-- A row counts where it reaches into the window, as in overlaps.sql: it ends at the window's
-- first instant or later and starts before its end. The window is that of cells.sql, which
-- says where SQLite's local time and the tool's can differ; the ends are compared to the
-- fraction of a second that the store holds.

WITH RECURSIVE
  -- The newest date of the window: @day, a number YYYYMMDD, else today.
  newest(day) AS (
    SELECT CASE
      WHEN @day IS NULL THEN date('now', 'localtime')
      ELSE date(printf('%04d-%02d-%02d', @day / 10000, @day / 100 % 100, @day % 100))
    END
  ),
  -- The 30 dates, oldest first.
  dates(n, date) AS (
    SELECT 0, date(day, '-29 days') FROM newest
    UNION ALL
    SELECT n + 1, date(date, '+1 day') FROM dates WHERE n < 29
  ),
  -- Quarter hours of Unix time, from two days before the oldest date to two days after the
  -- newest, each with its local date and hour: every UTC offset and every change of one since
  -- 1972 falls on a quarter hour, so each quarter lies within one local hour.
  quarters(t) AS (
    SELECT CAST(strftime('%s', day, '-31 days') AS INTEGER) / 900 * 900 FROM newest
    UNION ALL
    SELECT t + 900 FROM quarters, newest WHERE t < CAST(strftime('%s', day, '+2 days') AS INTEGER)
  ),
  local(t, date, hour) AS (
    SELECT t, date(t, 'unixepoch', 'localtime'),
           CAST(strftime('%H', t, 'unixepoch', 'localtime') AS INTEGER)
    FROM quarters
  ),
  -- The window, in Unix seconds: a date's first instant is the first quarter whose local date
  -- is that date or later (a skipped date's is the next date's).
  window(start, end) AS (
    SELECT (SELECT MIN(t) FROM local WHERE date >= (SELECT MIN(date) FROM dates)),
           (SELECT MIN(t) FROM local WHERE date >= (SELECT day FROM newest)) + 86400
  ),
  -- The rows of the stream that reach into the window, lit (1) and dark (0).
  rows(id, value, s, e) AS (
    SELECT Z_PK, ZVALUEINTEGER, ZSTARTDATE + 978307200, ZENDDATE + 978307200
    FROM ZOBJECT, window
    WHERE ZSTREAMNAME = '/display/isBacklit' AND ZVALUEINTEGER IN (0, 1)
      AND ZENDDATE >= start - 978307200 AND ZSTARTDATE < end - 978307200
  ),
  found(contradiction, row, other) AS (
    SELECT CASE WHEN lit.s = dark.s AND lit.e = dark.e THEN 'lit and dark, same ends'
                ELSE 'lit inside dark' END,
           lit.id, dark.id
    FROM rows AS lit JOIN rows AS dark ON dark.value = 0 AND dark.s <= lit.s AND lit.e <= dark.e
    WHERE lit.value = 1
    UNION ALL
    SELECT 'dark held twice', x.id, y.id
    FROM rows AS x JOIN rows AS y ON y.value = 0 AND y.s = x.s AND y.e = x.e AND x.id < y.id
    WHERE x.value = 0
  )
SELECT contradiction, a.id AS row, datetime(a.s, 'unixepoch', 'localtime') AS row_start,
       datetime(a.e, 'unixepoch', 'localtime') AS row_end, b.id AS other,
       datetime(b.s, 'unixepoch', 'localtime') AS other_start,
       datetime(b.e, 'unixepoch', 'localtime') AS other_end
FROM found JOIN rows AS a ON a.id = found.row JOIN rows AS b ON b.id = found.other
ORDER BY a.s DESC, a.id, b.id;
