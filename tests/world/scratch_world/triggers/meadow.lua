-- Counts the days and sends a word of welcome on the third.
days = 0

function daily()
  days = days + 1
  if days == 3 then
    post_msg(1950, "Welcome to Meadow.")
  end
end
